import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A small white button with a coloured label.
Gui.ShadowButton {
    id: root

    horizontalPadding: 8
    verticalPadding: 4
    radius: 3
    textColor: Gui.Theme.palette.themePrimaryColor
    textLabel.font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
    textLabel.font.weight: Font.Normal
}
