import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// Bars per date with a tooltip over the hovered bar and a marker where the
// data begins.
Plots.Plot {
    id: root

    property color barColor: Gui.Theme.palette.themePrimaryColor
    property var border: null
    property string tooltipTemplate
    readonly property alias bars: bars
    readonly property alias tooltip: tooltip
    readonly property alias borderMarker: borderMarker
    readonly property real meshTop: height - plotBottomOffset - blockHeight * verticalBlocksCount

    scaleMode: Plots.Plot.AbsoluteScale
    mainMeshColor: Gui.Theme.palette.themeDelimiterColor
    secondaryMeshColor: Gui.Theme.palette.themePlotHighlightLineColor
    blockHeight: 30
    fadeColor: Gui.Theme.palette.themeMutedBaseColor
    fadeX: borderMarker.visible ? borderMarker.x + borderMarker.width : -1

    Plots.XDateLegend {
        anchors.fill: parent
        anchors.topMargin: root.height - root.plotBottomOffset
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3
        legendColor: Gui.Theme.palette.themeTextThirdColor
        legendPixelSize: Gui.Theme.textMetrics.smallestPixelSize
        lineColor: root.secondaryMeshColor
    }

    Plots.YLegend {
        anchors.fill: parent
        anchors.rightMargin: root.width - root.plotLeftOffset
        anchors.bottomMargin: root.plotBottomOffset - legendPixelSize / 2
        legendColor: Gui.Theme.palette.themeTextThirdColor
        legendPixelSize: Gui.Theme.textMetrics.smallestPixelSize
    }

    Item {
        id: area
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3
        anchors.bottomMargin: root.plotBottomOffset

        Plots.Bars {
            id: bars
            anchors.fill: parent
            spacing: 4
            model: root.plotData ? root.plotData.values : null
            startDate: root.border
            barColor: root.barColor
            tooltipTemplate: root.tooltipTemplate
            verticalScale: root.verticalScale
            onHighlightChanged: root.barHighlighted(bars, bars.width)
        }

        Plots.StatsBorder {
            id: borderMarker
            readonly property var model: root.plotData
            text: qsTr("No Data to Display")
            y: root.meshTop
            height: root.blockHeight * root.verticalBlocksCount
            x: !model ? 0 : (bars.barsRight - bars.barsLeft) / model.duration
                            * (root.border.getTime() - model.startDate.getTime()) / 1000 - width + bars.barsLeft
            visible: !!root.border && !!model && root.border > model.startDate && root.border <= model.lastDate
        }
    }

    // Shows the tooltip above the highlighted bar of row on the next turn,
    // opening towards the side with room.
    function barHighlighted(row, rowWidth) {
        var bar = row.highlightedBar.bar;
        if (!bar) {
            tooltip.opacity = 0;
            return;
        }
        tooltip.plotDate = row.highlightedBar.date;
        tooltip.descriptionModel = [{ "text": Base.String.formatString(row.tooltipTemplate,
                                                                       [row.highlightedBar.value]) }];
        Qt.callLater(function () {
            if (!row || row.highlightedBar.bar !== bar)
                return;
            var centre = bar.x + bar.width / 2;
            var side = Qt.AlignHCenter;
            if (centre + tooltip.width / 2 > rowWidth)
                side = Qt.AlignLeft;
            else if (centre - tooltip.width / 2 < 0)
                side = Qt.AlignRight;
            tooltip.showTooltip(bar, Qt.AlignTop, side);
        });
    }

    Plots.PlotTooltip {
        id: tooltip
        showTime: root.plotData ? root.plotData.duration <= Plots.DatePlotModel.Day : false
    }
}
