import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.1 as Gui

// The application's theme: the start-up's "themeContext" selects it, its
// palette holds the fixed colours, its metrics follow the system font.
TestCase {
    name: "Theme"

    function test_selected_by_context() {
        compare(Gui.Theme.names, ["pellicor", "tandrel"]);
        compare(Gui.Theme.name, "tandrel");
    }

    function test_palette_data() {
        return [
            { tag: "primary", member: "themePrimaryColor", value: "#5258cf" },
            { tag: "hovered primary keeps the primary colour", member: "themePrimaryHoveredColor", value: "#5258cf" },
            { tag: "pressed primary", member: "themePrimaryPressedColor", value: "#3c41b1" },
            { tag: "text", member: "themeTextColor", value: "#262626" },
            { tag: "secondary text at 0.6", member: "themeTextSecondaryColor", value: "#99262626" },
            { tag: "badge text follows secondary", member: "themeBadgeTextColor", value: "#99262626" },
            { tag: "fade red with alpha first", member: "themeFadeRedColor", value: "#19F87D8A" },
            { tag: "error small border", member: "themeTextFieldErrorSmallOutsideBorderColor", value: "#4Def4752" },
            { tag: "focus big border", member: "themeTextFieldFocusBigOutsideBorderColor", value: "#4D0b80ff" },
            { tag: "tooltip", member: "themeTooltipColor", value: "#000000" },
            { tag: "link", member: "linkColor", value: "#4090db" }
        ];
    }

    function test_palette(data) {
        verify(Qt.colorEqual(Gui.Theme.palette[data.member], data.value),
               data.member + " is " + Gui.Theme.palette[data.member]);
    }

    function test_numbers_and_system_colours() {
        compare(Gui.Theme.palette.themeDisabledOpacity, 0.4);
        compare(Gui.Theme.palette.themeIconOpacity, 0.6);
        var text = Gui.Theme.palette.textColor;
        var delimiter = Gui.Theme.palette.delimiterColor;
        fuzzyCompare(delimiter.a, 0.18, 0.01);
        fuzzyCompare(delimiter.r, text.r, 0.01);
    }

    function test_members_are_read_only() {
        var failed = false;
        try {
            Gui.Theme.palette.themePrimaryColor = "red";
        } catch (e) {
            failed = true;
        }
        verify(failed);
        verify(Qt.colorEqual(Gui.Theme.palette.themePrimaryColor, "#5258cf"));
    }

    // Sizes on this platform (correction 1) from the system label font.
    function test_metrics_data() {
        return [
            { tag: "large", member: "largePixelSize", offset: 3 },
            { tag: "small", member: "smallPixelSize", offset: 0 },
            { tag: "smaller", member: "smallerPixelSize", offset: -1 },
            { tag: "title", member: "titlePixelSize", offset: 9 }
        ];
    }

    function test_metrics(data) {
        var metrics = Gui.Theme.textMetrics;
        verify(metrics.pixelSize > 0);
        compare(metrics.pixelSizeCorrection, 1);
        compare(metrics[data.member], metrics.pixelSize + data.offset);
    }

    function test_smallest_never_below_ten() {
        var metrics = Gui.Theme.textMetrics;
        compare(metrics.smallestPixelSize, Math.max(metrics.pixelSize - 3, 10));
        verify(metrics.textHeight > 0);
        compare(metrics.fontWeightMedium, Font.Medium);
    }

    function test_switching_replaces_both_objects() {
        var palette = Gui.Theme.palette;
        Gui.Theme.name = "pellicor";
        verify(Gui.Theme.palette !== palette);
        compare(Gui.Theme.palette.themePrimaryColor, undefined);
        verify(Qt.colorEqual(Gui.Theme.palette.dangerColor, "#ff2b00"));
        verify(Gui.Theme.textMetrics.defaultPixelSize > 0);
        Gui.Theme.name = "tandrel";
        verify(Qt.colorEqual(Gui.Theme.palette.themePrimaryColor, "#5258cf"));
    }
}
