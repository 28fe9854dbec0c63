import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// One line with a filled area, a hover highlight with its tooltip and a
// marker where the data begins.
Plots.Plot {
    id: root

    property alias tooltipTemplate: line.tooltipTemplate
    property var border: null
    readonly property alias line: line
    readonly property alias tooltip: tooltip
    readonly property alias borderMarker: borderMarker
    readonly property alias highlight: highlight
    readonly property real meshTop: height - plotBottomOffset - blockHeight * verticalBlocksCount

    scaleMode: Plots.Plot.RelativeScale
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

    Plots.Line {
        id: line
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3
        anchors.bottomMargin: root.plotBottomOffset - 1
        lineIndex: 0
        underLineEnabled: true
        lineColor: Gui.Theme.palette.themePrimaryColor
        underLineColor: Gui.Theme.palette.themeFadeBlueColor
        startDate: !root.border || !root.plotData || root.border.getDate() === root.plotData.lastDate.getDate()
                   ? root.border : new Date(root.border.getTime() - 86400000)

        onHighlightChanged: root.showHighlight()

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onPositionChanged: line.processHover(Qt.point(mouse.x, mouse.y))
            onExited: {
                highlight.visible = false;
                tooltip.opacity = 0;
            }
        }
    }

    function showHighlight() {
        var point = line.highlightedPoint.point;
        tooltip.plotDate = line.highlightedPoint.date;
        tooltip.descriptionModel = [{ "text": Base.String.formatString(line.tooltipTemplate,
                                                                       [line.highlightedPoint.value]) }];
        var px = line.x + point.x;
        var py = line.y + point.y;
        if (py + 3.5 + 7 + tooltip.height > line.y + line.height) {
            tooltip.alignment = Qt.AlignTop;
            tooltip.y = py - 3.5 - 7 - tooltip.height;
        } else {
            tooltip.alignment = Qt.AlignBottom;
            tooltip.y = py + 3.5 + 7;
        }
        if (point.x + tooltip.width / 2 > line.width) {
            tooltip.halignment = Qt.AlignLeft;
            tooltip.x = px + tooltip.offset - tooltip.width;
        } else if (point.x - tooltip.width / 2 < 0) {
            tooltip.halignment = Qt.AlignRight;
            tooltip.x = px - tooltip.offset;
        } else {
            tooltip.halignment = Qt.AlignHCenter;
            tooltip.x = px - tooltip.width / 2;
        }
        highlight.visible = true;
        tooltip.opacity = 1;
    }

    Item {
        id: highlight
        visible: false
        x: line.x + line.highlightedPoint.point.x + 0.5
        y: line.y + line.highlightedPoint.point.y

        Rectangle {
            x: -0.5
            y: line.y + line.height + 5 - highlight.y - height
            width: 1
            height: root.blockHeight * root.verticalBlocksCount + 6
            color: Gui.Theme.palette.themePlotHighlightLineColor

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height - 2
                width: 4
                height: 4
                radius: 2
                color: Gui.Theme.palette.themePlotHighlightPointColor
            }
        }

        Rectangle {
            x: -3.5
            y: -3.5
            width: 7
            height: 7
            radius: 3.5
            color: Gui.Theme.palette.themePrimaryTextColor

            Rectangle {
                anchors.centerIn: parent
                width: 5
                height: 5
                radius: 2.5
                color: line.lineColor
            }
        }
    }

    Plots.StatsBorder {
        id: borderMarker
        readonly property var model: root.plotData
        readonly property real rawX: !model ? 0 : line.width / model.duration
                                             * ((line.startDate.getTime() - model.startDate.getTime()) / 1000 + 43200)
                                             + line.anchors.leftMargin - width
        text: qsTr("No Data to Display")
        y: root.meshTop
        height: root.blockHeight * root.verticalBlocksCount
        visible: model !== null && model !== undefined && line.startDate >= model.startDate
                 && line.startDate <= model.lastDate
        labelVisible: model ? line.startDate.getDate() !== model.startDate.getDate() : false
        x: Math.max(root.plotLeftOffset + 3 - width, Math.min(root.width - 3 - width, rawX))
    }

    Plots.PlotTooltip {
        id: tooltip
        showTime: root.plotData ? root.plotData.duration <= Plots.DatePlotModel.Day : false
    }
}
