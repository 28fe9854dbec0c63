import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A text field for a time of day "hh:mm" that adds a leading zero and the
// colon while the user types; on a 12-hour clock the digits read 01 to 12
// and an am/pm choice covers the field's right part. Hours typed there in
// the 24-hour form (00, 13 to 23) are that moment: 21 reads 09 with "pm".
Gui.TextField {
    id: root

    // The region's clock; a field may be given the other one.
    property bool amPm: Base.Transform.usingAmPmFormat
    // The time of day the text and the am/pm choice make, today's date with
    // it; unset until the text is whole.
    property var time
    readonly property bool valid: text.length === 5
    property alias ap: amPmBox.currentIndex
    property real spacing: 10
    rightInset: amPm ? amPmBox.width + spacing : 0

    property string previousText
    property int selectionAtKey: 0
    // show() is filling the field.
    property bool showing: false

    rightPadding: rightInset + 10
    placeholderText: qsTr("hh:mm")
    inputMethodHints: Qt.ImhTime
    // A lone minute digit above 6 is let through for the typing aid, which
    // turns "18:7" into "18:07" at once. Either clock takes the 24-hour
    // form's hours; a 12-hour one turns them into its own at once.
    validator: RegularExpressionValidator {
        regularExpression: /^(0[0-9]|1[0-9]|2[0-3]|[0-9])?:?([0-5][0-9]?|[7-9])$/
    }

    Gui.ComboBox {
        id: amPmBox
        objectName: "amPmBox"
        visible: root.amPm
        x: (root.width - root.spacing) / 2 + root.spacing
        width: root.width - x
        model: ["am", "pm"]
        contentState: root.contentState
        onCurrentIndexChanged: root.updateTime()
    }

    Keys.onPressed: selectionAtKey = selectedText.length

    function isDigitAbove(ch, limit) {
        return ch >= "0" && ch <= "9" && Number(ch) > limit;
    }

    function twoDigits(n) {
        return (n < 10 ? "0" : "") + n;
    }

    // Shows a moment's time of day in the field's own form: on a 12-hour
    // clock 21:29 reads "09:29" with "pm", midnight "12:00" with "am".
    function show(moment) {
        if (!moment || isNaN(moment.getTime()))
            return;
        var hours = moment.getHours();
        var shown = twoDigits(amPm ? (hours % 12 === 0 ? 12 : hours % 12) : hours) + ":"
                + twoDigits(moment.getMinutes());
        // Not typed: the typing aid leaves it as it is, and the time is
        // taken once both halves are in place.
        previousText = shown;
        selectionAtKey = 0;
        showing = true;
        text = shown;
        if (amPm)
            amPmBox.currentIndex = hours < 12 ? 0 : 1;
        showing = false;
        updateTime();
    }

    // The hours as a 24-hour clock has them; the am/pm words play no part,
    // so any region's spelling of them does.
    function updateTime() {
        if (!valid || showing)
            return;
        var hours = Number(text.slice(0, 2));
        if (amPm)
            hours = hours % 12 + (amPmBox.currentIndex === 1 ? 12 : 0);
        time = Base.Transform.parseTime(twoDigits(hours) + text.slice(2), "hh:mm");
    }

    onValidChanged: updateTime()

    onTextChanged: {
        var grew = text.length > previousText.length && cursorPosition === text.length;
        var hadSelection = selectionAtKey > 0;
        previousText = text;
        selectionAtKey = 0;
        var t = text;
        var typed = grew || hadSelection ? aided(t) : t;
        if (typed !== t) {
            text = typed;
            return;
        }
        // Also a whole time replaced by another, which keeps `valid` unchanged.
        var hours = otherClocksHours(t);
        if (hours >= 0)
            toTwelveHours(hours);
        else
            updateTime();
    }

    // The typing aid's text: a zero before hours of one digit (above 2, or
    // with their colon typed), the colon after two, a zero before a lone
    // minute digit above 6. No hour begins 24 to 29: there the 2 was the
    // hours.
    function aided(t) {
        if (t.length > 0 && (isDigitAbove(t[0], 2) || t[1] === ":"))
            return "0" + t;
        if (t[0] === "2" && isDigitAbove(t[1], 3))
            return "02:" + t.slice(1);
        if (t.length === 2)
            return t + ":";
        if (t.length > 2 && t[2] !== ":")
            return t.slice(0, 2) + ":" + t.slice(2);
        if (t.length > 3 && isDigitAbove(t[3], 6))
            return t.slice(0, 3) + "0" + t[3];
        return t;
    }

    // The hours of the 24-hour form a 12-hour clock writes otherwise (00,
    // 13 to 23); -1 for any other text or clock.
    function otherClocksHours(t) {
        if (!amPm || !/^[0-9][0-9]:/.test(t))
            return -1;
        var hours = Number(t.slice(0, 2));
        return hours === 0 || hours > 12 ? hours : -1;
    }

    // Those hours as this clock has them, the choice set first so that the
    // time never passes through the other half of the day.
    function toTwelveHours(hours) {
        amPmBox.currentIndex = hours < 12 ? 0 : 1;
        text = twoDigits(hours % 12 === 0 ? 12 : hours % 12) + text.slice(2);
    }
}
