import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A selectable plate with a label and an icon; its width does not change
// when the label turns medium weight on selection.
Item {
    id: root

    property alias text: label.text
    property alias iconSource: icon.source
    property bool selected: false
    property int fontPixelSize: Gui.Theme.textMetrics.smallPixelSize
    property real fontLetterSpacing: 0
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property color contentColor: selected || mouseArea.containsMouse ? Gui.Theme.palette.themeTextColor
                                                                            : Gui.Theme.palette.themeTextSecondaryColor

    signal clicked(var mouse)

    implicitWidth: mediumText.advanceWidth + 12
    implicitHeight: label.implicitHeight + 10

    TextMetrics {
        id: mediumText
        text: label.text
        font.pixelSize: root.fontPixelSize
        font.letterSpacing: root.fontLetterSpacing
        font.weight: Gui.Theme.textMetrics.fontWeightMedium
    }

    Rectangle {
        anchors.fill: parent
        radius: 2
        color: root.selected ? Gui.Theme.palette.themeMutedBaseColor : "transparent"
    }

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        color: root.contentColor
        font.pixelSize: root.fontPixelSize
        font.letterSpacing: root.fontLetterSpacing
        font.weight: root.selected ? Gui.Theme.textMetrics.fontWeightMedium : Font.Normal
    }

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        color: root.contentColor
        visible: status === Image.Ready
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.clicked(mouse);
            root.forceActiveFocus();
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
        onEntered: {
            if (typeof windowTooltip !== "undefined" && windowTooltip && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign);
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onPressed: root.hideTooltip()
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }
}
