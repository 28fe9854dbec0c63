import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// A vertical dashed marker with a caption reading upwards.
Item {
    id: root

    property alias lineColor: line.lineColor
    property alias text: caption.text
    property alias labelVisible: caption.visible
    readonly property alias caption: caption

    implicitWidth: caption.height + 15
    implicitHeight: caption.implicitWidth

    Plots.DashedLine {
        id: line
        anchors.right: parent.right
        width: 1
        height: parent.height
        lineColor: Gui.Theme.palette.themePlotHighlightLineColor
        dashIntervalSize: 3
        dashIdentionSize: 3
    }

    Text {
        id: caption
        width: Math.min(root.height - 8, implicitWidth)
        x: root.width - 1 - 15 - width / 2
        y: (root.height - height) / 2
        rotation: -90
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Gui.Theme.palette.themeTextThirdColor
        font.pixelSize: Gui.Theme.textMetrics.smallestPixelSize
    }
}
