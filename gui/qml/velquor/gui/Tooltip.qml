import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// The window's one tooltip; controls reach it as "windowTooltip". It shows
// after a pause, stays a while and fades; long texts wrap in a narrow block.
Item {
    id: root

    property string text
    readonly property int maxLineWidth: 320
    property int alignment: Qt.AlignHCenter
    property int valignment: Qt.AlignBottom
    property real arrowOffset: 8
    property int showDelay: 500
    property int fadeDuration: 50
    property int showDuration: 4000
    readonly property alias label: label
    readonly property bool below: valignment !== Qt.AlignTop
    readonly property bool running: showAnimation.running || keepAnimation.running

    width: label.width + 10
    height: label.height + 6
    opacity: 0
    visible: opacity > 0
    z: 1001

    // The label's width for a text of the given advance width: short texts
    // keep one line, longer ones wrap in a narrow block of about four lines,
    // the longest at the widest line.
    function labelWidthFor(advance, hasBreaks) {
        var w = advance;
        if (!hasBreaks && w < maxLineWidth)
            w = Math.min(w + (Base.Platform.isMac() ? 0 : 2), maxLineWidth);
        if (w > maxLineWidth)
            return Math.floor(w / maxLineWidth) <= 2 ? w / 4 : maxLineWidth;
        return w;
    }

    function layoutText() {
        var lines = text.split(/\n|\u2028/);
        var w = 0;
        for (var i = 0; i < lines.length; ++i) {
            measure.text = lines[i];
            w = Math.max(w, measure.advanceWidth);
        }
        label.width = labelWidthFor(w, lines.length > 1);
    }

    function showTooltip(newText, item, newAlignment, newValignment, keepVisible, textAlignment) {
        if (newText !== undefined && newText !== "")
            text = newText;
        label.horizontalAlignment = textAlignment !== undefined ? textAlignment : Text.AlignHCenter;
        alignment = newAlignment !== undefined ? newAlignment : Qt.AlignHCenter;
        valignment = newValignment !== undefined ? newValignment : Qt.AlignBottom;
        if (item && parent) {
            var p = item.mapToItem(parent, 0, 0);
            if (alignment === Qt.AlignLeft)
                x = p.x;
            else if (alignment === Qt.AlignRight)
                x = p.x + item.width - width;
            else
                x = p.x + item.width / 2 - width / 2;
            y = below ? p.y + item.height + 5 : p.y - height - 5;
            arrowOffset = Math.max(8, Math.min(13, item.width / 2));
        }
        hideAnimation.stop();
        showAnimation.stop();
        keepAnimation.stop();
        if (keepVisible)
            keepAnimation.start();
        else
            showAnimation.start();
    }

    function hideTooltip() {
        if (showAnimation.running)
            showAnimation.stop();
        else
            keepAnimation.stop();
        hideAnimation.restart();
    }

    onTextChanged: layoutText()
    Component.onCompleted: layoutText()

    TextMetrics {
        id: measure
        font: label.font
    }

    SequentialAnimation {
        id: showAnimation
        PropertyAction {
            target: root
            property: "opacity"
            value: 0
        }
        PauseAnimation {
            duration: root.showDelay
        }
        NumberAnimation {
            target: root
            property: "opacity"
            to: 1
            duration: root.fadeDuration
        }
        PauseAnimation {
            duration: root.showDuration
        }
        NumberAnimation {
            target: root
            property: "opacity"
            to: 0
            duration: root.fadeDuration
        }
    }

    SequentialAnimation {
        id: keepAnimation
        PropertyAction {
            target: root
            property: "opacity"
            value: 0
        }
        PauseAnimation {
            duration: root.showDelay
        }
        NumberAnimation {
            target: root
            property: "opacity"
            to: 1
            duration: root.fadeDuration
        }
    }

    NumberAnimation {
        id: hideAnimation
        target: root
        property: "opacity"
        to: 0
        duration: root.fadeDuration
    }

    Rectangle {
        x: 0
        y: root.below ? 3 : 0
        width: root.width
        height: root.height - 3
        radius: 2
        color: "#000"
    }

    Rectangle {
        x: root.alignment === Qt.AlignLeft ? root.arrowOffset
         : root.alignment === Qt.AlignRight ? root.width - root.arrowOffset : root.width / 2
        y: root.below ? 0 : root.height - 7
        width: 5
        height: 5
        color: "#000"
        transformOrigin: Item.TopLeft
        rotation: 45
    }

    Text {
        id: label
        x: 5
        y: root.below ? root.height - height - 2 : 1
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Gui.Theme.palette.themePrimaryTextColor
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
        onFontChanged: root.layoutText()
    }
}
