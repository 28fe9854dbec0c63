import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// Edits the value of a slider model with a number input and a handle; wide
// ranges move along a slowly growing curve.
Item {
    id: root

    property var model: null
    property var transformer: !model ? null : model.max - model.min > 20000 ? hyperbole : linear
    property var gradientColors: []
    readonly property alias handle: handle
    readonly property alias input: input
    readonly property real maxX: width - handle.width
    readonly property bool ready: isReady()

    // Checked where it is used too: a binding's value may be stale while the
    // model goes away.
    function isReady() {
        return !!model && !!transformer && width >= 1e-15;
    }

    implicitWidth: 200
    implicitHeight: 46

    Gui.LinearFunc {
        id: linear
        a: root.model ? root.model.min : 0
        b: root.model ? root.model.max : 0
    }

    Gui.SlowGrowthHyperbole {
        id: hyperbole
        a: root.model ? root.model.min : 0
        b: root.model ? root.model.max : 0
        c: Math.log(b - a) / Math.log(8)
    }

    Rectangle {
        id: box
        anchors.fill: parent
        anchors.bottomMargin: 6
        color: "white"
        radius: 2
        border.width: 1
        border.color: Gui.Theme.palette.themeBorderColor

        Gui.NumberTextInput {
            id: input
            x: 10
            width: root.width / 2
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            value: root.model ? Math.round(root.model.value) : 0
            text: Base.Transform.countToString(value)
            min: root.model ? root.model.min : 0
            max: root.model ? root.model.max : 0
            onValueChanged: text = Base.Transform.countToString(value)
            // Leaving without a change shows the formatted number again.
            onActiveFocusChanged: {
                if (!activeFocus)
                    text = Base.Transform.countToString(value);
            }
            onValueChangedByUser: {
                if (root.model)
                    root.model.value = newValue;
            }
        }
    }

    Rectangle {
        id: track
        width: root.width
        height: 2
        y: root.height - 6 - height / 2
        color: Gui.Theme.palette.themePrimaryColor
        gradient: root.gradientColors.length > 0 ? trackGradient : null

        Rectangle {
            x: handle.x + handle.width
            width: Math.max(0, root.width - x)
            height: parent.height
            color: Gui.Theme.palette.themeBorderColor
        }
    }

    Gradient {
        id: trackGradient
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
        trackGradient.stops = stops;
    }

    // Reading c makes the handle follow the curve's third coefficient,
    // which the curve's functions use but a binding cannot see.
    function handleX() {
        var curve = transformer ? transformer.c : undefined;
        if (!isReady() || transformer.a !== model.min || transformer.b !== model.max)
            return maxX;
        return transformer.reverse(model.value) * maxX / 100;
    }

    function handleColor() {
        var n = gradientColors.length;
        if (n === 0)
            return Gui.Theme.palette.themePrimaryColor;
        if (n === 1)
            return gradientColors[0];
        var p = maxX > 0 ? handle.x / maxX * (n - 1) : 0;
        var left = Math.min(Math.floor(p), n - 1);
        var right = Math.min(left + 1, n - 1);
        var f = p % 1;
        var a = Qt.darker(gradientColors[left], 1);
        var b = Qt.darker(gradientColors[right], 1);
        return Qt.rgba(a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1);
    }

    Gui.SliderHandle {
        id: handle
        y: track.y + track.height / 2 - height / 2
        minX: 0
        maxX: root.maxX
        innerColor: root.handleColor()
        x: root.handleX()

        onXChanged: {
            if (!pressed || !root.isReady())
                return;
            root.forceActiveFocus();
            root.model.value = root.transformer.map(100 * x / root.maxX);
        }
        onPressedChanged: {
            if (!pressed)
                x = Qt.binding(root.handleX);
        }
    }
}
