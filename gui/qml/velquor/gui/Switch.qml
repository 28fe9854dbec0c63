import QtQuick 2.15
import velquor.gui 1.1 as Gui

// An on/off switch.
Item {
    id: root

    property bool checked: false
    property color color: Gui.Theme.palette.themePrimaryColor
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias knobX: knob.x
    readonly property alias trackColor: track.color

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: 23
    implicitHeight: 15
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

    Rectangle {
        id: track
        width: 23
        height: 15
        radius: 7.5
        color: root.checked ? root.color : Gui.Theme.palette.themeBorderColor

        Behavior on color {
            ColorAnimation {
                duration: 150
            }
        }

        Rectangle {
            id: knob
            x: root.checked ? track.width - 13 : 2
            y: 2
            width: 11
            height: 11
            radius: 5.5
            color: Gui.Theme.palette.themeLightBaseColor

            Behavior on x {
                NumberAnimation {
                    duration: 150
                }
            }
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.checked = !root.checked;
            root.clicked(mouse);
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
    }

    KeyboardFocus {
        id: keyboardFocus
        onPressed: { root.checked = !root.checked; root.clicked(mouse) }
    }
}
