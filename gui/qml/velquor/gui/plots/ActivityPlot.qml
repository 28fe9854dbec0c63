import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.gui.plots 1.0 as Plots

// Three activity lines (following, liking, commenting) with one tooltip
// that lists every visible line at the hovered date.
Plots.Plot {
    id: root

    property bool followingEnabled: true
    property bool likingEnabled: true
    property bool commentingEnabled: true
    property var border: null
    readonly property var lines: [following, liking, commenting]
    readonly property alias following: following
    readonly property alias liking: liking
    readonly property alias commenting: commenting
    readonly property alias tooltip: tooltip
    readonly property alias highlightLine: highlightLine
    property point mouse: Qt.point(0, 0)

    scaleMode: Plots.Plot.RelativeScale
    mainMeshColor: Gui.Theme.palette.themeDelimiterColor
    secondaryMeshColor: Gui.Theme.palette.themePlotHighlightLineColor
    blockHeight: 30
    fadeColor: Gui.Theme.palette.themeMutedBaseColor
    fadeX: -1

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
        id: following
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset + 3
        anchors.rightMargin: 3
        anchors.bottomMargin: root.plotBottomOffset - 1
        lineIndex: Plots.ActivityPlotModel.Following
        lineColor: Gui.Theme.palette.themePrimaryColor
        tooltipTemplate: qsTr("Following: %1")
        opacity: root.followingEnabled ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
        onHighlightChanged: root.showHighlight()
    }

    Plots.Line {
        id: liking
        anchors.fill: following
        lineIndex: Plots.ActivityPlotModel.Liking
        lineColor: Gui.Theme.palette.themeRedColor
        tooltipTemplate: qsTr("Liking: %1")
        opacity: root.likingEnabled ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }

    Plots.Line {
        id: commenting
        anchors.fill: following
        lineIndex: Plots.ActivityPlotModel.Commenting
        lineColor: Gui.Theme.palette.themePurpleColor
        tooltipTemplate: qsTr("Commenting: %1")
        opacity: root.commentingEnabled ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: 150
            }
        }
    }

    MouseArea {
        id: hoverArea
        anchors.fill: parent
        anchors.leftMargin: root.plotLeftOffset
        anchors.bottomMargin: root.plotBottomOffset - 1
        hoverEnabled: true
        onPositionChanged: {
            root.mouse = Qt.point(mouse.x + x, mouse.y + y);
            var p = mapToItem(following, mouse.x, mouse.y);
            var point = Qt.point(Math.round(p.x), Math.round(p.y));
            commenting.processHover(point);
            liking.processHover(point);
            following.processHover(point);
        }
        onExited: root.hideHighlight()
    }

    function enabledFlags() {
        return [followingEnabled, likingEnabled, commentingEnabled];
    }

    function hideHighlight() {
        highlightLine.visible = false;
        tooltip.opacity = 0;
    }

    function showHighlight() {
        var flags = enabledFlags();
        var entries = [];
        for (var i = 0; i < lines.length; ++i) {
            if (flags[i])
                entries.push({ "text": Base.String.formatString(lines[i].tooltipTemplate,
                                                                [lines[i].highlightedPoint.value]),
                               "color": lines[i].lineColor });
        }
        if (entries.length === 0) {
            hideHighlight();
            return;
        }
        tooltip.plotDate = following.highlightedPoint.date;
        tooltip.descriptionModel = entries;
        var baseLine = height - plotBottomOffset;
        tooltip.y = mouse.y + 10 + tooltip.height > baseLine ? mouse.y - 10 - tooltip.height : mouse.y + 10;
        tooltip.x = mouse.x + 10 + tooltip.width > width ? mouse.x - 10 - tooltip.width : mouse.x + 10;
        tooltip.opacity = 1;
        highlightLine.visible = true;
    }

    Rectangle {
        id: highlightLine
        visible: false
        x: following.x + following.highlightedPoint.point.x
        y: root.height - root.plotBottomOffset + 5 - height
        width: 1
        height: root.blockHeight * root.verticalBlocksCount + 5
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

    Repeater {
        model: root.lines

        Rectangle {
            readonly property var line: modelData
            visible: highlightLine.visible && line.visible && root.enabledFlags()[index]
            x: line.x + line.highlightedPoint.point.x + 0.5 - 3.5
            y: line.y + line.highlightedPoint.point.y - 3.5
            width: 7
            height: 7
            radius: 3.5
            color: Gui.Theme.palette.themePrimaryTextColor

            Rectangle {
                anchors.centerIn: parent
                width: 5
                height: 5
                radius: 2.5
                color: parent.line.lineColor
            }
        }
    }

    Plots.PlotTooltip {
        id: tooltip
        cursorVisible: false
        showTime: root.plotData ? root.plotData.duration <= Plots.DatePlotModel.Day : false
    }
}
