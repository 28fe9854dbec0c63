import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A text that behaves like a link.
Gui.Label {
    id: root

    property bool underline: true
    property bool lineAlwaysVisible: false
    property color hoveredColor: Gui.Theme.palette.themeTextColor
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    color: Gui.Theme.palette.themeTextSecondaryColor

    Rectangle {
        id: line
        anchors.top: parent.baseline
        anchors.topMargin: 2
        x: 0
        width: Math.min(parent.contentWidth, parent.width)
        height: 1
        color: parent.color
        visible: root.lineAlwaysVisible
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

    states: [
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsPress || mouseArea.containsMouse
            PropertyChanges {
                target: root
                color: root.hoveredColor
            }
            PropertyChanges {
                target: line
                visible: root.underline || root.lineAlwaysVisible
            }
        },
        State {
            name: "DefaultState"
            when: true
        }
    ]

    KeyboardFocus {
        id: keyboardFocus
        onPressed: root.clicked(mouse)
    }
}
