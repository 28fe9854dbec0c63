import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A tinted icon that reacts to hover and press.
Item {
    id: root

    property alias iconSource: icon.source
    property real iconWidth: icon.implicitWidth
    property real iconHeight: icon.implicitHeight
    property alias iconRotation: icon.rotation
    property color normalColor: "transparent"
    property color hoveredColor: Gui.Theme.palette.themeTextColor
    property color pressedColor: Gui.Theme.palette.themeTextColor
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias iconColor: icon.color

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: iconWidth
    implicitHeight: iconHeight

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        width: root.iconWidth
        height: root.iconHeight
        asynchronous: true
        color: Gui.Theme.palette.themeTextSecondaryColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus();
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

    // A state colour left transparent keeps the resting tint.
    function stateColor(color) {
        return Qt.colorEqual(color, "transparent") ? Gui.Theme.palette.themeTextSecondaryColor : color;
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
            name: "ColorOverrideState"
            when: !mouseArea.containsMouse && !mouseArea.containsPress
                  && !Qt.colorEqual(root.normalColor, "transparent")
            PropertyChanges {
                target: icon
                color: root.normalColor
            }
        },
        State {
            name: "ContainsPressState"
            when: mouseArea.containsPress
            PropertyChanges {
                target: icon
                color: root.stateColor(root.pressedColor)
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: icon
                color: root.stateColor(root.hoveredColor)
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
