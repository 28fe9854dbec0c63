import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The first icon button: a clipped tinted icon.
Item {
    id: root

    property alias iconSource: icon.source
    property color normalColor: "#000000"
    property color hoveredColor: "#116cd6"
    property color pressedColor
    property bool pressedColorSet: false
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias iconColor: icon.color

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    onPressedColorChanged: pressedColorSet = true

    clip: true
    implicitWidth: icon.implicitWidth
    implicitHeight: icon.implicitHeight
    opacity: !enabled || (mouseArea.containsPress && !pressedColorSet) ? 0.5 : 1

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        color: mouseArea.containsPress && root.pressedColorSet ? root.pressedColor
             : mouseArea.containsMouse ? root.hoveredColor : root.normalColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.clicked(mouse);
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
    }

    KeyboardFocus {
        id: keyboardFocus
        onPressed: root.clicked(mouse)
    }
}
