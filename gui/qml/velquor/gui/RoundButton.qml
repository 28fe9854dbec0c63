import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A round button with a centred icon, lifted by its shadow.
Item {
    id: root

    property alias iconSource: icon.source
    property color iconColor: Gui.Theme.palette.themeTextSecondaryColor
    property color hoveredColor: Gui.Theme.palette.themeTextColor
    property color pressedColor: Gui.Theme.palette.themeTextColor
    property alias iconRotation: icon.rotation
    property real horizontalCenterOffset: 0
    property real verticalCenterOffset: 0
    property color color: Gui.Theme.palette.themeLightBaseColor
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias shadow: shadow

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: 50
    implicitHeight: 50

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: root.color
        visible: false

        Behavior on color {
            ColorAnimation {
                duration: 150
            }
        }
    }

    DropShadow {
        id: shadow
        anchors.fill: circle
        source: circle
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: 2
        samples: 13
        radius: 6
    }

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        anchors.horizontalCenterOffset: root.horizontalCenterOffset
        anchors.verticalCenterOffset: root.verticalCenterOffset
        color: root.iconColor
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
        onEntered: {
            if (typeof windowTooltip !== "undefined" && windowTooltip && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign, root.tooltipVAlign);
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onPressed: root.hideTooltip()
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }

    states: [
        State {
            name: "DisabledState"
            when: !root.enabled
            PropertyChanges {
                target: icon
                opacity: Gui.Theme.palette.themeDisabledOpacity
            }
        },
        State {
            name: "ContainsPressState"
            when: mouseArea.containsPress
            PropertyChanges {
                target: icon
                color: root.pressedColor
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
                color: root.hoveredColor
            }
            PropertyChanges {
                target: shadow
                verticalOffset: 4
                samples: 33
                radius: 16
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
