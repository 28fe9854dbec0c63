import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A small rounded plate for counts and icons.
Item {
    id: root

    property color backgroundColor: Gui.Theme.palette.themeFadeTextColor
    default property alias contents: plate.data

    implicitWidth: 25
    implicitHeight: 15

    Rectangle {
        anchors.fill: plate
        anchors.margins: -1
        radius: plate.radius + 1
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
    }

    DropShadow {
        anchors.fill: plate
        source: plate
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: 1
        samples: 7
        radius: 3
    }

    Rectangle {
        id: plate
        anchors.fill: parent
        radius: 2
        color: root.backgroundColor
    }
}
