import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A text field for a date "dd.MM.yyyy" that adds leading zeros and dots
// while the user types.
Gui.TextField {
    id: root

    readonly property string dateFormat: "dd.MM.yyyy"
    readonly property var date: Base.Transform.parseDateTime(text, dateFormat)
    readonly property bool valid: Base.DateUtils.isValid(date) ? true : false

    property string previousText
    property int selectionAtKey: 0

    placeholderText: qsTr("dd.mm.yyyy")
    validator: RegularExpressionValidator {
        regularExpression: /(3[01]?|[12][0-9]?|0?[1-9]?)?\.?(1[012]?|0?[1-9]?)?\.?(20\d{2})?$/
    }

    Keys.onPressed: selectionAtKey = selectedText.length

    function isDigitAbove(ch, limit) {
        return ch >= "0" && ch <= "9" && Number(ch) > limit;
    }

    onTextChanged: {
        var grew = text.length > previousText.length && cursorPosition === text.length;
        var hadSelection = selectionAtKey > 0;
        previousText = text;
        selectionAtKey = 0;
        if (!grew && !hadSelection)
            return;
        var t = text;
        if (t.length > 0 && isDigitAbove(t[0], 3))
            text = "0" + t;
        else if (t.length === 2)
            text = t[1] === "." ? "0" + t : t + ".";
        else if (t.length > 2 && t[2] !== ".")
            text = t.slice(0, 2) + "." + t.slice(2);
        else if (t.length > 3 && isDigitAbove(t[3], 1))
            text = t.slice(0, 3) + "0" + t.slice(3);
        else if (t.length === 5)
            text = t[4] === "." ? t.slice(0, 3) + "0" + t.slice(3) + "20" : t + ".20";
        else if (t.length > 5 && t[5] !== ".")
            text = t.slice(0, 5) + "." + t.slice(5);
    }
}
