import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The "NEW" marker.
Item {
    id: root

    property color color: "#1B2733"
    property real colorOpacity: 0.3

    implicitWidth: 25
    implicitHeight: 15

    Rectangle {
        anchors.fill: parent
        radius: 1
        color: root.color
        opacity: root.colorOpacity
    }

    Gui.Label {
        anchors.centerIn: parent
        text: "NEW"
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize - 4
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
        color: Gui.Theme.palette.themeFadeTextColor
    }
}
