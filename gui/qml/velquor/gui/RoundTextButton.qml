import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A pill with an icon, a label and a count.
Item {
    id: root

    property alias text: label.text
    property alias iconSource: icon.source
    property int badgeCount: 0
    property real horizontalPadding: 15
    property color color: Gui.Theme.palette.themeLightBaseColor
    property color textColor: Gui.Theme.palette.themeTextSecondaryColor
    property color hoveredColor: Gui.Theme.palette.themeTextColor
    property color pressedColor: Gui.Theme.palette.themeTextColor
    property real shadowVerticalOffset: 2
    property color contentColor: textColor
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias shadow: shadow

    signal clicked(var mouse)

    implicitWidth: row.implicitWidth + 2 * horizontalPadding
    implicitHeight: 40

    Rectangle {
        anchors.fill: parent
        anchors.margins: -1
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
    }

    Rectangle {
        id: pill
        anchors.fill: parent
        radius: height / 2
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
        anchors.fill: pill
        source: pill
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: root.shadowVerticalOffset
        samples: 13
        radius: 6
    }

    // Icon, label and badge, centred; the label gives way when the pill is
    // narrower than its content.
    Item {
        id: row
        readonly property real iconPart: icon.visible ? icon.width + 5 + 5 : 0
        readonly property real badgePart: badge.visible ? badge.width + 5 : 0
        implicitWidth: iconPart + label.implicitWidth + badgePart
        width: Math.min(implicitWidth, root.width - 2 * root.horizontalPadding)
        height: parent.height
        anchors.horizontalCenter: parent.horizontalCenter

        Gui.ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            color: root.contentColor
            visible: status === Image.Ready
        }

        Text {
            id: label
            x: row.iconPart
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, row.width - row.iconPart - row.badgePart)
            textFormat: Text.PlainText
            color: root.contentColor
            elide: Text.ElideRight
            font.pixelSize: Gui.Theme.textMetrics.pixelSize
            font.letterSpacing: 0.5
        }

        Gui.NumberBadge {
            id: badge
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.badgeCount > 0
            number: root.badgeCount
            backgroundColor: Gui.Theme.palette.themePrimaryColor
            textColor: Gui.Theme.palette.themePrimaryTextColor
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
                target: label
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
            PropertyChanges {
                target: shadow
                visible: false
            }
            PropertyChanges {
                target: pill
                visible: true
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: root
                contentColor: root.hoveredColor
            }
            PropertyChanges {
                target: shadow
                verticalOffset: 2 * root.shadowVerticalOffset
                samples: 33
                radius: 16
            }
        },
        State {
            name: "DefaultState"
            when: true
        }
    ]
}
