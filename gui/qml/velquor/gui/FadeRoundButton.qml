import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A dark round button for use over photos.
Item {
    id: root

    property alias iconSource: icon.source
    property alias iconRotation: icon.rotation
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress

    signal clicked(var mouse)

    implicitWidth: 50
    implicitHeight: 50

    Rectangle {
        id: ring
        anchors.fill: parent
        anchors.margins: -1
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
    }

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: Gui.Theme.palette.themeTextColor
        opacity: 0.6
        visible: false
    }

    DropShadow {
        id: shadow
        anchors.fill: circle
        source: circle
        opacity: 0.6
        color: Qt.rgba(0, 0, 0, 0.04)
        horizontalOffset: 0
        verticalOffset: 2
        samples: 11
        radius: 5
    }

    DropShadow {
        id: hoverShadow
        anchors.fill: circle
        source: circle
        opacity: 0.6
        visible: false
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: 1
        samples: 33
        radius: 16
    }

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        color: "#ffffff"
        opacity: 0.6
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
            name: "DisabledState"
            when: !root.enabled
            PropertyChanges {
                target: root
                opacity: Gui.Theme.palette.themeDisabledOpacity
            }
        },
        State {
            name: "ContainsPressState"
            when: mouseArea.containsPress
            PropertyChanges {
                target: icon
                opacity: 0.8
            }
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: circle
                visible: true
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: icon
                opacity: 1
            }
            PropertyChanges {
                target: hoverShadow
                visible: true
            }
        },
        State {
            name: "DefaultState"
            when: true
        }
    ]
}
