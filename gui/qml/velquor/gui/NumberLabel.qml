import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A number followed by a word, "12 posts".
Row {
    id: root

    property var number: 0
    property string text
    property color numberColor: Gui.Theme.palette.themeTextColor
    property color textColor: Gui.Theme.palette.themeTextSecondaryColor

    spacing: 5

    Gui.Label {
        text: String(root.number)
        color: root.numberColor
        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
    }

    Gui.Label {
        text: root.text
        color: root.textColor
        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
    }
}
