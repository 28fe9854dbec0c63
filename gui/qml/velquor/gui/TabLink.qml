import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A tab title with an optional image and a bar under the selected one.
Item {
    id: root

    property alias text: label.text
    property alias imageSource: image.source
    property bool selected: false
    property alias fontSize: label.font.pixelSize
    property real spacing: 5
    property alias elide: label.elide
    property real lineHeight: 2
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property color contentColor: selected || mouseArea.containsMouse ? Gui.Theme.palette.themeTextColor
                                                                            : Gui.Theme.palette.themeTextSecondaryColor

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: label.x + label.implicitWidth
    implicitHeight: Math.max(image.visible ? image.implicitHeight : 0, label.implicitHeight) + lineHeight + 4

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Gui.ColoredImage {
        id: image
        y: (label.height - height) / 2
        asynchronous: true
        color: root.contentColor
        visible: status === Image.Ready
    }

    Text {
        id: label
        x: image.visible ? image.width + root.spacing : 0
        width: Math.min(implicitWidth, root.width - x)
        textFormat: Text.PlainText
        color: root.contentColor
        elide: Text.ElideRight
        font.pixelSize: Gui.Theme.textMetrics.pixelSize
        font.letterSpacing: 0.5
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: root.lineHeight
        color: Gui.Theme.palette.themeTextColor
        visible: root.selected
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
            if (label.truncated && typeof windowTooltip !== "undefined" && windowTooltip)
                windowTooltip.showTooltip(label.text, label, Qt.AlignHCenter, Qt.AlignTop);
        }
        onExited: {
            if (typeof windowTooltip !== "undefined" && windowTooltip)
                windowTooltip.hideTooltip();
        }
    }

    KeyboardFocus {
        id: keyboardFocus
        onPressed: root.clicked(mouse)
    }
}
