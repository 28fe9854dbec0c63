import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A single-line integer input that reports a committed number within its
// bounds.
TextInput {
    id: root

    property int value: 0
    property alias min: validator.bottom
    property alias max: validator.top

    signal valueChangedByUser(var newValue)

    verticalAlignment: TextInput.AlignVCenter
    horizontalAlignment: TextInput.AlignLeft
    selectByMouse: true
    maximumLength: 10
    font.letterSpacing: 0.5
    font.pixelSize: Gui.Theme.textMetrics.pixelSize
    color: Gui.Theme.palette.themeTextColor
    selectionColor: Gui.Theme.palette.highlightColor
    selectedTextColor: Gui.Theme.palette.highlightedTextColor
    activeFocusOnTab: true
    validator: IntValidator {
        id: validator
    }

    onActiveFocusChanged: {
        if (activeFocus) {
            text = String(value);
            selectAll();
            return;
        }
        var number = parseInt(text, 10);
        if (text !== "" && !isNaN(number) && number >= 0 && number <= max && number >= min)
            valueChangedByUser(number);
    }

    Keys.onReturnPressed: parent.forceActiveFocus()
    Keys.onEnterPressed: parent.forceActiveFocus()
    Keys.onEscapePressed: {
        undo();
        parent.forceActiveFocus();
    }
}
