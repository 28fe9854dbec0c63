import QtQuick 2.15
import QtTest 1.15
import velquor.gui.plots 1.0 as Plots

// Chart views: where a line starts and its marker stands, hidden and
// dimmed bars, tooltips that open towards the room they have.
Rectangle {
    id: scene
    width: 800
    height: 400
    color: "white"

    // Midnight, 1 March 2026, UTC (the tests run under TZ=UTC).
    readonly property real start: Date.UTC(2026, 2, 1)
    readonly property int day: 86400

    Component {
        id: lineComponent
        Plots.LinePlot {
            width: 600
            height: 300
            tooltipTemplate: "%1 followers"
        }
    }

    Component {
        id: barComponent
        Plots.BarPlot {
            width: 600
            height: 300
            tooltipTemplate: "%1 posts"
        }
    }

    Component {
        id: lossComponent
        Plots.LossBarPlot {
            width: 600
            height: 300
        }
    }

    Component {
        id: activityComponent
        Plots.ActivityPlot {
            width: 600
            height: 300
        }
    }

    TestCase {
        name: "Plots"
        when: windowShown

        function dayAt(index) {
            return new Date(scene.start + index * scene.day * 1000);
        }

        function week() {
            return kit.activityModel([1, 5, 3, 8, 4, 6, 9], [2, 2, 2, 2, 2, 2, 2], [0, 1, 0, 1, 0, 1, 0],
                                     scene.start, scene.day);
        }

        // A border on the last day starts the line there; any other border
        // one day earlier, with the marker in the middle of that day.
        function test_line_start_data() {
            return [
                { tag: "border on the last day", border: 6, start: 6 },
                { tag: "border inside", border: 3, start: 2 }
            ];
        }

        function test_line_start(data) {
            var plot = createTemporaryObject(lineComponent, scene, { "plotData": week(),
                                                                     "border": dayAt(data.border) });
            compare(plot.line.startDate.getTime(), dayAt(data.start).getTime());
            var marker = plot.borderMarker;
            verify(marker.visible);
            var line = plot.line;
            var expected = line.width / (6 * scene.day) * ((data.start + 0.5) * scene.day) + line.anchors.leftMargin
                           - marker.width;
            expected = Math.max(plot.plotLeftOffset + 3 - marker.width, Math.min(plot.width - 3 - marker.width,
                                                                                  expected));
            fuzzyCompare(marker.x, expected, 0.01);
            compare(marker.labelVisible, true);
            compare(marker.text, "No Data to Display");
            fuzzyCompare(plot.fadeX, marker.x + marker.width, 0.01);
        }

        function test_line_hover_shows_the_value() {
            var plot = createTemporaryObject(lineComponent, scene, { "plotData": week(), "border": dayAt(0) });
            var line = plot.line;
            // A line finds its points in what it painted last: the new plot's
            // first frame.
            verify(waitForRendering(plot, deadline), "the plot drew no frame");
            mouseMove(line, line.width / 2, line.height / 2);
            tryCompare(plot.tooltip, "opacity", 1, deadline);
            verify(plot.highlight.visible);
            compare(plot.tooltip.descriptionModel[0].text, "8 followers");
            mouseMove(scene, 790, 390);
            verify(!plot.highlight.visible);
        }

        function bars() {
            return kit.barModel([3, 5, 2, 7, 4, 6, 1, 8], [1, 2, 1, 3, 2, 1, 0, 2], scene.start, scene.day);
        }

        function test_bar_border_before_the_data_hides_the_marker() {
            var plot = createTemporaryObject(barComponent, scene, { "plotData": bars(),
                                                                    "border": new Date(scene.start - 86400000) });
            verify(!plot.borderMarker.visible);
            compare(plot.fadeX, -1);
            var row = plot.bars.repeater;
            for (var i = 0; i < row.count; ++i)
                compare(row.itemAt(i).opacity, 1);
        }

        function test_bars_before_a_later_border_are_gone() {
            var plot = createTemporaryObject(barComponent, scene, { "plotData": bars(), "border": dayAt(3) });
            verify(plot.borderMarker.visible);
            var row = plot.bars.repeater;
            compare(row.itemAt(0).opacity, 0);
            compare(row.itemAt(2).opacity, 0);
            compare(row.itemAt(3).opacity, 1);
            var early = row.itemAt(1);
            mouseMove(early, early.width / 2, early.height - 1);
            compare(plot.bars.highlightedBar.bar, null);
        }

        function test_hovering_a_bar_dims_the_others() {
            var plot = createTemporaryObject(barComponent, scene, { "plotData": bars(), "border": dayAt(0) });
            var row = plot.bars.repeater;
            var bar = row.itemAt(3);
            mouseMove(bar, bar.width / 2, bar.height - 1);
            compare(plot.bars.highlightedBar.bar, bar);
            tryCompare(row.itemAt(0), "opacity", 0.6, deadline);
            compare(bar.opacity, 1);
            tryCompare(plot.tooltip, "opacity", 1, deadline);
            compare(plot.tooltip.descriptionModel[0].text, "7 posts");
        }

        function test_tooltip_near_the_right_edge_opens_left() {
            var plot = createTemporaryObject(barComponent, scene, { "plotData": bars(), "border": dayAt(0),
                                                                    "tooltipTemplate": "%1 posts published that day" });
            var row = plot.bars.repeater;
            var bar = row.itemAt(row.count - 1);
            mouseMove(bar, bar.width / 2, bar.height - 1);
            tryCompare(plot.tooltip, "opacity", 1, deadline);
            compare(plot.tooltip.halignment, Qt.AlignLeft);
            var centre = bar.mapToItem(plot, bar.width / 2, 0).x;
            fuzzyCompare(plot.tooltip.x + plot.tooltip.width - plot.tooltip.offset, centre, 0.51);
        }

        function test_hovering_a_gain_bar_dims_the_loss_row() {
            var plot = createTemporaryObject(lossComponent, scene, { "plotData": bars(), "border": dayAt(0) });
            verify(plot.completeBarWidth > 0);
            compare(plot.barSpacing, 2);
            var gain = plot.gainBars.repeater.itemAt(2);
            mouseMove(gain, gain.width / 2, gain.height - 1);
            compare(plot.lossBars.highlightedBar.bar, gain);
            var losses = plot.lossBars.repeater;
            for (var i = 0; i < losses.count; ++i)
                tryCompare(losses.itemAt(i), "opacity", 0.6, deadline);
            plot.growthEnabled = true;
            verify(plot.growthBars.visible);
            verify(!plot.gainBars.visible);
        }

        function test_activity_tooltip_lists_visible_lines_data() {
            return [
                { tag: "all three", following: true, liking: true, commenting: true, entries: 3 },
                { tag: "liking only", following: false, liking: true, commenting: false, entries: 1 },
                { tag: "none", following: false, liking: false, commenting: false, entries: 0 }
            ];
        }

        function test_activity_tooltip_lists_visible_lines(data) {
            var plot = createTemporaryObject(activityComponent, scene, {
                "plotData": week(), "followingEnabled": data.following, "likingEnabled": data.liking,
                "commentingEnabled": data.commenting });
            verify(waitForRendering(plot, deadline), "the plot drew no frame");
            mouseMove(plot, plot.width / 2, plot.height / 2);
            mouseMove(plot, plot.width / 2 + 30, plot.height / 2);
            if (data.entries === 0) {
                compare(plot.tooltip.opacity, 0);
                verify(!plot.highlightLine.visible);
                return;
            }
            tryCompare(plot.tooltip, "opacity", 1, deadline);
            compare(plot.tooltip.descriptionModel.length, data.entries);
            verify(plot.highlightLine.visible);
        }
    }
}
