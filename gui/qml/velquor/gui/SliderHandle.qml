import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A round handle dragged along a track; the closed hand shows while it is
// held, anywhere in the application.
Item {
    id: root

    property color innerColor: Gui.Theme.palette.themePrimaryColor
    property real minX: 0
    property real maxX: 0
    readonly property alias pressed: mouseArea.pressed
    readonly property alias containsMouse: mouseArea.containsMouse

    width: 14
    height: 14

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: Gui.Theme.palette.themeLightBaseColor
        visible: false

        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            color: root.innerColor
        }
    }

    DropShadow {
        anchors.fill: circle
        source: circle
        color: Qt.rgba(0, 0, 0, 0.19)
        horizontalOffset: 0
        verticalOffset: 2
        samples: 17
        radius: 8
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        drag.target: root
        drag.axis: Drag.XAxis
        drag.minimumX: root.minX
        drag.maximumX: root.maxX
        drag.threshold: 0
        drag.smoothed: false
        onPressed: Gui.GlobalCursorShape.setGlobalCursorShape(Qt.ClosedHandCursor)
        onReleased: Gui.GlobalCursorShape.restoreCursorShape()
        onCanceled: Gui.GlobalCursorShape.restoreCursorShape()
    }
}
