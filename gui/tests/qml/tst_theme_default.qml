import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.1 as Gui

// Without the start-up's "themeContext" the theme stays "pellicor", whose
// palette lacks the application theme's members.
TestCase {
    name: "ThemeWithoutContext"

    function test_defaults_to_the_first_theme() {
        compare(Gui.Theme.name, "pellicor");
        compare(Gui.Theme.palette.themePrimaryColor, undefined);
        compare(Gui.Theme.textMetrics.pixelSize, undefined);
        verify(Gui.Theme.textMetrics.defaultPixelSize > 0);
        compare(Gui.Theme.textMetrics.statusPixelSize, Gui.Theme.textMetrics.defaultPixelSize);
        verify(Qt.colorEqual(Gui.Theme.palette.overlayWindowColor, Qt.rgba(0, 0, 0, 0.65)));
    }
}
