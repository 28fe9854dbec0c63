.pragma library

// The first ".png" and ".gif" get "@2x" above a ratio of 1.
function deviceDependentResource(resource, devicePixelRatio) {
    if (devicePixelRatio > 1.0)
        return resource.replace(".png", "@2x.png").replace(".gif", "@2x.gif");
    return resource;
}

function colorBrightness(c) {
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
}

function mergeColors(c1, c2, factor) {
    return Qt.rgba(c1.r * factor + c2.r * (1 - factor),
                   c1.g * factor + c2.g * (1 - factor),
                   c1.b * factor + c2.b * (1 - factor),
                   c1.a * factor + c2.a * (1 - factor));
}

// The point just after the end of a rich, wrapping text: a link appended
// for a moment is looked for on the last line while it is laid out. Its
// address is one no text carries, so a link of the text itself on that line
// is passed over. Rich text (Text.RichText) reports no lines while it is
// laid out: there the marker is looked for across the middle of the last
// line once the layout is done.
function findEndOfWrappedText(label) {
    if (label.lineCount === 1)
        return Qt.point(label.implicitWidth, 0);
    var x = 0;
    var y = 0;
    var reported = false;
    var marker = "velquor-end-of-text:";
    var fakeLink = "<a href='" + marker + "'>\u2588</a>";
    var handler = function (line) {
        reported = true;
        if (line.number !== label.lineCount - 1)
            return;
        for (var i = 0; i < label.width; ++i) {
            if (label.linkAt(line.x + i, line.y + line.height / 2) === marker) {
                x = line.x + i;
                y = line.y;
                break;
            }
        }
    };
    label.lineLaidOut.connect(handler);
    label.text = label.text + fakeLink;
    label.lineLaidOut.disconnect(handler);
    if (!reported && label.lineCount > 0) {
        var lineHeight = label.contentHeight / label.lineCount;
        var middle = label.contentHeight - lineHeight / 2;
        for (var j = 0; j < label.width; ++j) {
            if (label.linkAt(j, middle) === marker) {
                x = j;
                y = label.contentHeight - lineHeight;
                break;
            }
        }
    }
    label.text = label.text.substring(0, label.text.length - fakeLink.length);
    return Qt.point(x, y);
}
