import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A text field for a date "dd.MM.yyyy" that adds leading zeros, the dots and
// the century while the user types. A year typed in full after the century
// the field added replaces it ("17122026" reads 17.12.2026), a dot typed
// where the field put one already is dropped, and a day and month left
// without their year take the year in which that day comes next.
Gui.TextField {
    id: root

    readonly property string dateFormat: "dd.MM.yyyy"
    readonly property var date: Base.Transform.parseDateTime(text, dateFormat)
    readonly property bool valid: Base.DateUtils.isValid(date) ? true : false

    property string previousText
    property int selectionAtKey: 0

    placeholderText: qsTr("dd.mm.yyyy")
    // A lone "0" as day or month only before its second digit; the year
    // starts with the century and may run two digits long while the field
    // tells a typed year from the century it added.
    validator: RegularExpressionValidator {
        regularExpression: /^((0[1-9]|0$|[12][0-9]?|3[01]?|[4-9])(\.((0[1-9]|0$|1[012]?|[2-9])(\.(2(0\d{0,4})?)?)?)?)?)?$/
    }

    Keys.onPressed: selectionAtKey = selectedText.length

    onActiveFocusChanged: if (!activeFocus) completeYear()

    function isDigitAbove(ch, limit) {
        return ch >= "0" && ch <= "9" && Number(ch) > limit;
    }

    // "dd.MM", "dd.M." or "dd.MM.20" gets the year of that day's next
    // coming, this one or a later one (29 February waits for a leap year).
    function completeYear() {
        var parts = /^(\d\d)\.(\d\d?)(\.(20)?)?$/.exec(text);
        if (!parts)
            return;
        var day = Number(parts[1]);
        var month = Number(parts[2]);
        var today = new Date();
        today.setHours(0, 0, 0, 0);
        for (var year = today.getFullYear(); year < today.getFullYear() + 8; ++year) {
            var candidate = new Date(year, month - 1, day);
            if (candidate.getMonth() === month - 1 && candidate >= today) {
                text = Base.Transform.dateTimeToString(candidate, dateFormat);
                return;
            }
        }
    }

    onTextChanged: {
        var before = previousText;
        var grew = text.length > previousText.length && cursorPosition === text.length;
        var hadSelection = selectionAtKey > 0;
        previousText = text;
        selectionAtKey = 0;
        var t = text;
        // Digits past a whole year: typed at the end after the century the
        // field added, they are the year itself; anything else is refused.
        var year = /^\d\d\.\d\d\.(\d{5,})$/.exec(t);
        if (year) {
            var typed = year[1].slice(2);
            text = grew && /^20\d{0,2}$/.test(typed) ? t.slice(0, 6) + typed : before;
            return;
        }
        if (!grew && !hadSelection)
            return;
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
