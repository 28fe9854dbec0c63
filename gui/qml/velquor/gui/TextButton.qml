import QtQuick 2.15
import velquor.gui 1.1 as Gui

// An icon and a label on one line, without a background.
Item {
    id: root

    property alias iconSource: icon.source
    property alias text: label.text
    property alias font: label.font
    property color color: Gui.Theme.palette.themeTextSecondaryColor
    property color hoveredColor: Gui.Theme.palette.themeTextColor
    property color pressedColor: Gui.Theme.palette.themeTextColor
    property bool uppercase: true
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias label: label
    property color contentColor: color

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    readonly property real gap: icon.visible ? (uppercase ? 6 : 8) : 0

    implicitWidth: label.x + label.implicitWidth
    implicitHeight: Math.max(icon.visible ? icon.implicitHeight : 0, label.implicitHeight)

    Item {
        id: row
        anchors.fill: parent

        Gui.ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            color: root.contentColor
            visible: status === Image.Ready
        }

        Text {
            id: label
            x: icon.visible ? icon.width + root.gap : 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, root.width - x)
            textFormat: Text.PlainText
            color: root.contentColor
            elide: Text.ElideRight
            font.pixelSize: root.uppercase ? Gui.Theme.textMetrics.smallerPixelSize : Gui.Theme.textMetrics.pixelSize
            font.capitalization: root.uppercase ? Font.AllUppercase : Font.MixedCase
            font.letterSpacing: root.uppercase ? 0.6 : 0.5
            font.weight: Gui.Theme.textMetrics.fontWeightMedium
        }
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
                target: row
                opacity: Gui.Theme.palette.themeDisabledOpacity
            }
        },
        State {
            name: "ContainsPressState"
            when: mouseArea.containsPress
            PropertyChanges {
                target: root
                contentColor: root.pressedColor
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: root
                contentColor: root.hoveredColor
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
