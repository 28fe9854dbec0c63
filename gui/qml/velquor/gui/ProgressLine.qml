import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A thin progress bar.
Item {
    id: root

    property real value: 0
    property real minOffset: 0
    property color progressColor: Gui.Theme.palette.themePrimaryColor
    property var gradient: null
    property bool glareVisible: false
    readonly property alias filledWidth: fill.width

    implicitWidth: 590
    implicitHeight: 3

    Behavior on value {
        SmoothedAnimation {
            duration: 200
        }
    }

    Rectangle {
        id: track
        anchors.fill: parent
        radius: 1
        color: Gui.Theme.palette.themeDelimiterColor
    }

    Rectangle {
        id: fill
        height: parent.height
        radius: track.radius
        width: root.minOffset + (root.width - root.minOffset) * Math.max(0, Math.min(root.value, 100)) / 100
        color: root.progressColor
        gradient: root.gradient
    }
}
