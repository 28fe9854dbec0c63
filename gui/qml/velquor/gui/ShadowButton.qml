import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A white button lifted by its shadow.
Item {
    id: root

    property real horizontalPadding: 25
    property real verticalPadding: 12
    property real radius: 3
    property alias iconSource: icon.source
    property color iconColor: Gui.Theme.palette.themeTextColor
    property alias text: label.text
    property color textColor: Gui.Theme.palette.themeTextColor
    readonly property alias textLabel: label
    property bool uppercase: false
    property color disabledColor: "transparent"
    property color disabledIconColor: Gui.Theme.palette.themeTextSecondaryColor
    property real disabledOpacity: 1
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias shadow: shadow
    default property alias contents: content.data

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: content.implicitWidth + 2 * horizontalPadding
    implicitHeight: content.implicitHeight + 2 * verticalPadding

    Rectangle {
        id: background
        anchors.fill: parent
        radius: root.radius
        color: Gui.Theme.palette.themeLightBaseColor
        visible: false
    }

    DropShadow {
        id: shadow
        anchors.fill: background
        source: background
        color: Qt.rgba(0.17, 0.18, 0, 0.15)
        horizontalOffset: 0
        verticalOffset: 1
        samples: 13
        radius: 6
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        anchors.margins: -0.5
        radius: root.radius + 0.5
        color: "transparent"
        border.width: 1
        border.color: Gui.Theme.palette.themeBorderColor
        visible: false
    }

    Rectangle {
        id: disabledFrame
        anchors.fill: parent
        radius: root.radius
        color: root.disabledColor
        border.width: 1
        border.color: Gui.Theme.palette.themeBorderColor
        visible: false
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: icon.visible && label.visible ? (root.uppercase ? 6 : 8) : 0

        Gui.ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            color: root.iconColor
            visible: status === Image.Ready
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            textFormat: Text.PlainText
            color: root.textColor
            font.pixelSize: root.uppercase ? Gui.Theme.textMetrics.smallPixelSize : Gui.Theme.textMetrics.pixelSize
            font.capitalization: root.uppercase ? Font.AllUppercase : Font.MixedCase
            font.letterSpacing: root.uppercase ? 0.6 : 0.5
            font.weight: root.uppercase ? Font.Normal : Gui.Theme.textMetrics.fontWeightMedium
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
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: disabledFrame
                visible: true
            }
            PropertyChanges {
                target: label
                color: Gui.Theme.palette.themeTextSecondaryColor
            }
            PropertyChanges {
                target: icon
                color: root.disabledIconColor
                opacity: root.disabledOpacity
            }
        },
        State {
            name: "ContainsPressState"
            when: mouseArea.containsPress
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: background
                visible: true
            }
            PropertyChanges {
                target: frame
                visible: true
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: shadow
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
