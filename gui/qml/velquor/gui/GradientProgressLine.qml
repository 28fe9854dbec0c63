import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A progress line whose fill runs through a list of colours.
Gui.ProgressLine {
    id: root

    property var gradientColors: []

    gradient: Gradient {
        id: gradient
        orientation: Gradient.Horizontal
    }

    Component {
        id: stopComponent
        GradientStop {}
    }

    onGradientColorsChanged: {
        var stops = [];
        var n = gradientColors.length;
        for (var i = 0; i < n; ++i)
            stops.push(stopComponent.createObject(root, {
                "position": n > 1 ? i / (n - 1) : 0,
                "color": gradientColors[i]
            }));
        gradient.stops = stops;
    }
}
