import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A text field for a time of day "hh:mm" that adds a leading zero and the
// colon while the user types; on a 12-hour clock an am/pm choice covers its
// right part.
Gui.TextField {
    id: root

    readonly property bool amPm: Base.Transform.usingAmPmFormat
    readonly property string timeFormat: amPm ? "hh:mm ap" : "hh:mm"
    property var time
    readonly property bool valid: text.length === 5
    property alias ap: amPmBox.currentIndex
    property real spacing: 10
    rightInset: amPm ? amPmBox.width + spacing : 0

    property string previousText
    property int selectionAtKey: 0

    rightPadding: rightInset + 10
    placeholderText: qsTr("hh:mm")
    inputMethodHints: Qt.ImhTime
    // A lone minute digit above 6 is let through for the typing aid, which
    // turns "18:7" into "18:07" at once.
    validator: RegularExpressionValidator {
        regularExpression: root.amPm ? /^(0[1-9]|1[0-2]|[0-9])?:?([0-5][0-9]?|[7-9])$/
                                     : /^(0[0-9]|1[0-9]|2[0-3]|[0-9])?:?([0-5][0-9]?|[7-9])$/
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

    function updateTime() {
        if (!valid)
            return;
        var value = amPm ? text + " " + amPmBox.currentText : text;
        time = Base.Transform.parseTime(value, timeFormat);
    }

    onValidChanged: updateTime()

    onTextChanged: {
        var grew = text.length > previousText.length && cursorPosition === text.length;
        var hadSelection = selectionAtKey > 0;
        previousText = text;
        selectionAtKey = 0;
        if (!grew && !hadSelection)
            return;
        var t = text;
        if (t.length > 0 && isDigitAbove(t[0], amPm ? 1 : 2))
            text = "0" + t;
        else if (t.length === 2)
            text = t[1] === ":" ? "0" + t : t + ":";
        else if (t.length > 2 && t[2] !== ":")
            text = t.slice(0, 2) + ":" + t.slice(2);
        else if (t.length > 3 && isDigitAbove(t[3], 6))
            text = t.slice(0, 3) + "0" + t[3];
    }
}
