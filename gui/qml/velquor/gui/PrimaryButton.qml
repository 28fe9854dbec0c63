import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// The filled main action of a view.
Item {
    id: root

    property real horizontalPadding: 25
    property real verticalPadding: 12
    property alias iconSource: icon.source
    property alias text: label.text
    property bool uppercase: false
    // A spinner in place of icon and label, which keep their room so that
    // the button keeps its size.
    property bool busy: false
    property url busySource: "qrc:/image/spinner.png"
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias background: background
    readonly property alias label: label
    default property alias contents: content.data

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: content.implicitWidth + 2 * horizontalPadding
    implicitHeight: content.implicitHeight + 2 * verticalPadding

    Rectangle {
        id: background
        anchors.fill: parent
        radius: 2
        color: Gui.Theme.palette.themePrimaryColor
    }

    DropShadow {
        id: shadow
        anchors.fill: background
        source: background
        visible: false
        color: Qt.rgba(0, 0, 0, 0.08)
        horizontalOffset: 0
        verticalOffset: 2
        radius: 4
        samples: 9
    }

    Row {
        id: content
        anchors.centerIn: parent
        opacity: root.busy ? 0 : 1
        spacing: icon.visible && label.visible ? (root.uppercase ? 6 : 8) : 0

        Gui.ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            color: Gui.Theme.palette.themePrimaryTextColor
            visible: status === Image.Ready
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themePrimaryTextColor
            font.pixelSize: root.uppercase ? Gui.Theme.textMetrics.smallPixelSize : Gui.Theme.textMetrics.pixelSize
            font.capitalization: root.uppercase ? Font.AllUppercase : Font.MixedCase
            font.letterSpacing: root.uppercase ? 0.6 : 0.5
            font.weight: root.uppercase ? Font.Normal : Gui.Theme.textMetrics.fontWeightMedium
        }
    }

    Gui.Spinner {
        objectName: "busySpinner"
        anchors.centerIn: parent
        visible: root.busy
        running: root.busy
        source: root.busySource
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
                target: background
                color: Gui.Theme.palette.themePrimaryPressedColor
            }
        },
        State {
            name: "ContainsMouseState"
            when: mouseArea.containsMouse
            PropertyChanges {
                target: background
                color: Gui.Theme.palette.themePrimaryHoveredColor
                visible: false
            }
            PropertyChanges {
                target: shadow
                visible: true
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
