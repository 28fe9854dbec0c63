import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A round action button. With force-click enabled, holding it until the
// ripple fills the button emits forceClicked() instead of clicked().
Item {
    id: root

    property alias iconSource: icon.source
    property color iconColor: Gui.Theme.palette.themeIconColor
    property alias iconRotation: icon.rotation
    property bool acceptRightButton: false
    readonly property alias hovered: mouseArea.containsMouse
    readonly property alias pressed: mouseArea.pressed
    property bool forceClickEnabled: false
    readonly property bool containsForceClick: ripple.width >= root.width
    property bool resetWhen: false
    property int forceClickDuration: 1000
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom
    readonly property alias rippleWidth: ripple.width
    readonly property bool leftHeld: mouseArea.pressedButtons & Qt.LeftButton

    signal clicked(var mouse)
    signal forceClicked

    implicitWidth: 60
    implicitHeight: 60

    onResetWhenChanged: {
        if (resetWhen)
            reset();
    }

    function reset() {
        growth.stop();
        ripple.width = inner.width;
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }

    Rectangle {
        id: pressedDisc
        anchors.fill: parent
        radius: width / 2
        color: Gui.Theme.palette.themeActionButtonPressedColor
        opacity: 0.4
        visible: false
    }

    Rectangle {
        id: ripple
        anchors.centerIn: parent
        width: inner.width
        height: width
        radius: width / 2
        color: Gui.Theme.palette.themeActionButtonRippleColor
        visible: false
    }

    Rectangle {
        id: ring
        anchors.fill: inner
        anchors.margins: -1
        radius: width / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
    }

    Rectangle {
        id: inner
        anchors.fill: parent
        anchors.margins: 10
        radius: width / 2
        color: Gui.Theme.palette.themeLightBaseColor
        visible: false
    }

    DropShadow {
        id: shadow
        anchors.fill: inner
        source: inner
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: 2
        samples: 13
        radius: 6
    }

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        color: root.iconColor
    }

    MouseArea {
        id: mouseArea
        anchors.fill: inner
        hoverEnabled: true
        acceptedButtons: root.acceptRightButton ? Qt.LeftButton | Qt.RightButton : Qt.LeftButton
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (!root.containsForceClick)
                root.clicked(mouse);
        }
        onEntered: {
            if (!root.containsForceClick && typeof windowTooltip !== "undefined" && windowTooltip
                    && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, inner, root.tooltipAlign, root.tooltipVAlign);
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onPressed: root.hideTooltip()
    }

    NumberAnimation {
        id: growth
        target: ripple
        property: "width"
        from: inner.width
        to: root.width
        duration: root.forceClickDuration
        onStopped: {
            if (!root.containsForceClick)
                root.reset();
        }
    }

    states: [
        State {
            name: "DisabledState"
            when: !root.enabled
            PropertyChanges {
                target: icon
                opacity: Gui.Theme.palette.themeDisabledOpacity
            }
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: inner
                visible: true
            }
        },
        State {
            name: "DefaultState"
            when: !root.hovered && !root.leftHeld && !root.containsForceClick
        },
        State {
            name: "ContainsMouseState"
            when: root.hovered && !root.leftHeld && !root.containsForceClick
            PropertyChanges {
                target: shadow
                verticalOffset: 4
                samples: 33
                radius: 16
            }
        },
        State {
            name: "ContainsPressState"
            when: root.leftHeld && !root.containsForceClick
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: inner
                visible: true
            }
            PropertyChanges {
                target: ring
                visible: !root.forceClickEnabled
            }
            PropertyChanges {
                target: pressedDisc
                visible: root.forceClickEnabled
            }
            PropertyChanges {
                target: ripple
                visible: root.forceClickEnabled
            }
        },
        State {
            name: "ContainsForceClickState"
            when: root.forceClickEnabled && root.containsForceClick
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: inner
                visible: true
            }
            PropertyChanges {
                target: ring
                visible: false
            }
        }
    ]

    transitions: [
        Transition {
            from: "ContainsMouseState"
            to: "ContainsPressState"
            ScriptAction {
                script: {
                    if (root.forceClickEnabled)
                        growth.restart();
                }
            }
        },
        Transition {
            from: "ContainsPressState"
            to: "ContainsForceClickState"
            ScriptAction {
                script: root.forceClicked()
            }
        },
        Transition {
            from: "ContainsForceClickState"
            to: "DefaultState"
            ScriptAction {
                script: root.reset()
            }
        },
        Transition {
            from: "ContainsPressState"
            to: "DefaultState"
            ScriptAction {
                script: root.reset()
            }
        },
        Transition {
            from: "ContainsPressState"
            to: "ContainsMouseState"
            ScriptAction {
                script: root.reset()
            }
        }
    ]
}
