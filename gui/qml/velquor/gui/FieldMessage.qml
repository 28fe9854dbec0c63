import QtQuick 2.15
import velquor.gui 1.1 as Gui

// Why a field next to it is in error, in words; takes no room while empty.
Gui.Label {
    width: parent ? parent.width : implicitWidth
    visible: text.length > 0
    wrapMode: Text.Wrap
    color: Gui.Theme.palette.themeOrangeColor
    font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
}
