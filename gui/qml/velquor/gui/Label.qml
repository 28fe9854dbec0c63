import QtQuick 2.15
import velquor.gui 1.1 as Gui

// Text in the theme. Plain text only: labels show names that come from the
// network, which must never be rendered as markup.
Text {
    id: label

    color: Gui.Theme.palette.themeTextColor
    font.pixelSize: Gui.Theme.textMetrics.pixelSize
    textFormat: Text.PlainText
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
    verticalAlignment: lineHeight > 1 && wrapMode === Text.NoWrap ? Text.AlignVCenter : Text.AlignTop

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
