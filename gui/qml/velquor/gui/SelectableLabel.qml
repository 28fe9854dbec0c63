import QtQuick 2.15
import velquor.gui 1.1 as Gui

// Read-only rich text that can be selected and copied; for the views' own
// texts, never for names from the network.
TextEdit {
    id: label

    readOnly: true
    textFormat: TextEdit.RichText
    wrapMode: TextEdit.Wrap
    selectByMouse: true
    persistentSelection: true
    color: Gui.Theme.palette.themeTextColor
    selectionColor: Gui.Theme.palette.highlightColor
    selectedTextColor: Gui.Theme.palette.highlightedTextColor
    font.pixelSize: Gui.Theme.textMetrics.pixelSize

    onActiveFocusChanged: {
        if (!activeFocus)
            deselect();
    }
}
