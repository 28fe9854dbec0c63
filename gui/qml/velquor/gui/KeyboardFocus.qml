import QtQuick 2.15
import velquor.gui 1.1 as Gui

// Makes a clickable control of the kit a keyboard one. The control takes
// Tab (activeFocusOnTab) and hands its keys here (Keys.forwardTo): Space,
// Return and Enter press it as a click would, and a ring shows around it
// while it has the keys.
Rectangle {
    id: ring

    // What a click's handler may read of its mouse event.
    signal pressed(var mouse)

    anchors.fill: parent
    anchors.margins: -3
    z: 100
    radius: 4
    color: "transparent"
    border.width: 2
    border.color: Gui.Theme.palette.themePrimaryColor
    visible: parent !== null && parent.activeFocus && parent.enabled

    Keys.onPressed: {
        if (event.key !== Qt.Key_Space && event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter)
            return
        event.accepted = true
        if (!event.isAutoRepeat)
            ring.pressed({ button: Qt.LeftButton, buttons: Qt.NoButton, modifiers: event.modifiers, accepted: true,
                           wasHeld: false, x: parent.width / 2, y: parent.height / 2 })
    }
}
