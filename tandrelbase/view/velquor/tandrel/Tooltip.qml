import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The window's tooltip: a dark label over its parent, placed beside an item.
Rectangle {
    id: root

    property string text
    property int maxLineWidth: 260
    readonly property alias label: label

    // The width the text starts from before it is shrunk to its lines.
    function startWidth(widestLine, oneLine) {
        if (oneLine && widestLine < maxLineWidth)
            return widestLine
        if (widestLine > maxLineWidth)
            return widestLine < 3 * maxLineWidth ? widestLine / 4 : maxLineWidth
        return widestLine
    }

    function layoutText() {
        label.width = undefined
        var natural = Math.ceil(label.implicitWidth)
        var oneLine = text.indexOf("\n") < 0
        var width = Math.ceil(startWidth(natural, oneLine))
        label.width = width
        if (oneLine && natural < maxLineWidth) {
            // Widened until it sits on one line.
            while (label.lineCount > 1 && width < maxLineWidth) {
                width += 1
                label.width = width
            }
            return
        }
        var lines = label.lineCount
        while (width > 1) {
            label.width = width - 1
            if (label.lineCount !== lines)
                break
            width -= 1
        }
        label.width = width
    }

    function showTooltip(newText, item, alignment, valignment, keepVisible) {
        if (!newText || newText.length === 0 || !item || !parent)
            return
        text = newText
        layoutText()
        var at = item.mapToItem(parent, 0, 0)
        var align = alignment === undefined ? Qt.AlignLeft : alignment
        if (align === Qt.AlignHCenter)
            x = at.x + (item.width - width) / 2
        else if (align === Qt.AlignRight)
            x = at.x + item.width - width
        else
            x = at.x
        var above = at.y - height - 5
        var below = at.y + item.height + 5
        // Whole inside the window: on the other side of the item where its
        // own side has no room, and along the edge a mark near it stands by.
        if (valignment === Qt.AlignTop)
            y = above >= 0 || below + height > parent.height ? above : below
        else
            y = below + height <= parent.height || above < 0 ? below : above
        x = Math.max(0, Math.min(x, parent.width - width))
        y = Math.max(0, Math.min(y, parent.height - height))
        hideAnimation.stop()
        showAnimation.keep = keepVisible === true
        showAnimation.restart()
    }

    function hideTooltip() {
        showAnimation.stop()
        hideAnimation.restart()
    }

    visible: opacity > 0
    opacity: 0
    color: "#cc000000"
    radius: 4
    width: label.width + 16
    height: label.height + 10

    Text {
        id: label
        x: 8
        y: 5
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#ffffff"
        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
    }

    SequentialAnimation {
        id: showAnimation
        property bool keep: false
        PauseAnimation { duration: 500 }
        NumberAnimation { target: root; property: "opacity"; to: 1; duration: 50 }
        PauseAnimation { duration: showAnimation.keep ? 0 : 4000 }
        ScriptAction { script: if (!showAnimation.keep) hideAnimation.restart() }
    }
    NumberAnimation {
        id: hideAnimation
        target: root
        property: "opacity"
        to: 0
        duration: 50
    }
}
