import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// Gain and loss bars side by side per date, or growth bars.
Plots.Plot {
    id: root

    readonly property real spacing: 8
    readonly property real barSpacing: plotData && plotData.duration <= 2 * Plots.DatePlotModel.Week ? 2 : 1
    readonly property real completeBarWidth: plotData && plotData.size > 0
        ? Math.floor(((width - plotLeftOffset - 6) - (plotData.size - 1) * spacing) / plotData.size) : 0
    readonly property real halfBar: (completeBarWidth - barSpacing) / 2
    property bool growthEnabled: false
    property var border: null
    property string gainTooltipTemplate
    property string lossTooltipTemplate
    property string growthTooltipTemplate
    readonly property alias gainBars: gainBars
    readonly property alias lossBars: lossBars
    readonly property alias growthBars: growthBars
    readonly property alias tooltip: tooltip
    readonly property alias borderMarker: borderMarker
    readonly property real meshTop: height - plotBottomOffset - blockHeight * verticalBlocksCount

    scaleMode: Plots.Plot.AbsoluteScale
    mainMeshColor: Gui.Theme.palette.themeDelimiterColor
    secondaryMeshColor: Gui.Theme.palette.themePlotHighlightLineColor
    blockHeight: 30
    fadeColor: Gui.Theme.palette.themeMutedBaseColor
    fadeX: borderMarker.visible ? borderMarker.x + borderMarker.width : -1

    onGrowthEnabledChanged: {
        var scale = verticalScale;
        verticalScale = 0;
        animatedSetVerticalScale(scale);
    }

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

    Plots.Bars {
        id: gainBars
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3 + root.halfBar + root.barSpacing
        anchors.bottomMargin: root.plotBottomOffset
        visible: !root.growthEnabled
        spacing: root.halfBar + root.spacing + root.barSpacing
        model: root.plotData ? root.plotData.gainModel : null
        startDate: root.border
        barColor: Gui.Theme.palette.themePrimaryColor
        tooltipTemplate: root.gainTooltipTemplate
        verticalScale: root.verticalScale
        onHighlightChanged: root.pairHighlighted(gainBars, lossBars)
    }

    Plots.Bars {
        id: lossBars
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3 + root.halfBar + root.barSpacing
        anchors.rightMargin: 3
        anchors.bottomMargin: root.plotBottomOffset
        visible: !root.growthEnabled
        spacing: root.halfBar + root.spacing + root.barSpacing
        model: root.plotData ? root.plotData.lossModel : null
        startDate: root.border
        barColor: Gui.Theme.palette.themeRedColor
        tooltipTemplate: root.lossTooltipTemplate
        verticalScale: root.verticalScale
        onHighlightChanged: root.pairHighlighted(lossBars, gainBars)
    }

    Plots.Bars {
        id: growthBars
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3
        anchors.bottomMargin: root.plotBottomOffset
        visible: root.growthEnabled
        spacing: 4
        model: root.plotData ? root.plotData.growthModel : null
        startDate: root.border
        barColor: Gui.Theme.palette.themePrimaryColor
        tooltipTemplate: root.growthTooltipTemplate
        verticalScale: root.verticalScale
        onHighlightChanged: {
            var bar = highlightedBar.bar;
            if (!bar) {
                tooltip.opacity = 0;
                return;
            }
            root.fillTooltip(growthBars);
            Qt.callLater(function () {
                if (growthBars && growthBars.highlightedBar.bar === bar)
                    tooltip.showTooltip(bar);
            });
        }
    }

    property bool syncing: false

    function fillTooltip(row) {
        tooltip.plotDate = row.highlightedBar.date;
        tooltip.descriptionModel = [{ "text": Base.String.formatString(row.tooltipTemplate,
                                                                       [row.highlightedBar.value]) }];
    }

    // Highlighting one row dims the other row too.
    function pairHighlighted(row, other) {
        if (syncing)
            return;
        syncing = true;
        other.highlightedBar = { "bar": row.highlightedBar.bar, "value": row.highlightedBar.value,
                                 "date": row.highlightedBar.date };
        syncing = false;
        var bar = row.highlightedBar.bar;
        if (!bar) {
            tooltip.opacity = 0;
            return;
        }
        fillTooltip(row);
        Qt.callLater(function () {
            if (!row || row.highlightedBar.bar !== bar)
                return;
            var centre = bar.x + bar.width / 2;
            var side = Qt.AlignHCenter;
            if (centre + tooltip.width / 2 > growthBars.width)
                side = Qt.AlignLeft;
            else if (centre - tooltip.width / 2 < 0)
                side = Qt.AlignRight;
            tooltip.showTooltip(bar, Qt.AlignTop, side);
        });
    }

    Plots.StatsBorder {
        id: borderMarker
        readonly property var model: root.plotData
        readonly property var row: root.growthEnabled ? growthBars : gainBars
        readonly property real barsWidth: root.growthEnabled ? growthBars.width
                                                             : gainBars.width + root.halfBar + root.barSpacing
        text: qsTr("No Data to Display")
        y: root.meshTop
        height: root.blockHeight * root.verticalBlocksCount
        x: !model || !root.border ? 0 : barsWidth / model.duration
                                        * (root.border.getTime() - model.startDate.getTime()) / 1000 - width
                                        + gainBars.anchors.leftMargin + row.barsLeft
        visible: !!root.border && !!model && root.border > model.startDate && root.border <= model.lastDate
    }

    Plots.PlotTooltip {
        id: tooltip
        showTime: root.plotData ? root.plotData.duration <= Plots.DatePlotModel.Day : false
    }
}
