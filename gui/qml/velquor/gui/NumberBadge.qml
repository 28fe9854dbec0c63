import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A badge with a count, "1.2k" for 1234.
Gui.Badge {
    id: root

    property int number: 0
    property alias textColor: label.color
    readonly property alias text: label.text

    implicitWidth: Math.max(label.implicitWidth + 4, 25)

    Gui.Label {
        id: label
        anchors.centerIn: parent
        text: Base.Transform.countToString(root.number)
        color: Gui.Theme.palette.themeBadgeTextColor
        font.pixelSize: Gui.Theme.textMetrics.smallestPixelSize
    }
}
