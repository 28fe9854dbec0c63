import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// Edits the left and right values of a range model with two number inputs
// and two handles; an open upper end reads "Max".
Item {
    id: root

    property var model: null
    property var transformer: !model ? null : model.max - model.min > 20000 ? hyperbole : linear
    readonly property alias leftHandle: leftHandle
    readonly property alias rightHandle: rightHandle
    readonly property alias leftInput: leftInput
    readonly property alias rightInput: rightInput
    readonly property real span: width - 2 * leftHandle.width
    readonly property bool ready: isReady()
    readonly property bool bound: isBound()

    // Checked where they are used too: a binding's value may be stale while
    // the model goes away.
    function isReady() {
        return !!model && !!transformer && width >= 1e-15;
    }

    function isBound() {
        return isReady() && transformer.a === model.min && transformer.b === model.max;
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

    function rightText(value) {
        if (!model)
            return qsTr("Max");
        if (!model.maxDefined && value >= Math.floor(model.max))
            return qsTr("Max");
        return Base.Transform.countToString(value);
    }

    Rectangle {
        anchors.fill: parent
        anchors.bottomMargin: 6
        color: "white"
        radius: 2
        border.width: 1
        border.color: Gui.Theme.palette.themeBorderColor

        Gui.NumberTextInput {
            id: leftInput
            x: 10
            width: root.width / 2
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            value: root.model ? Math.round(root.model.leftValue) : 0
            text: root.model ? Base.Transform.countToString(value) : qsTr("Min")
            min: root.model ? root.model.min : 0
            max: root.model ? root.model.rightValue : 0
            onValueChanged: text = Base.Transform.countToString(value)
            // Leaving without a change shows the formatted number again.
            onActiveFocusChanged: {
                if (!activeFocus)
                    text = root.model ? Base.Transform.countToString(value) : qsTr("Min");
            }
            onValueChangedByUser: {
                if (root.model)
                    root.model.leftValue = newValue;
            }
        }

        Gui.NumberTextInput {
            id: rightInput
            anchors.right: parent.right
            anchors.rightMargin: 10
            width: root.width / 2
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            horizontalAlignment: TextInput.AlignRight
            value: root.model ? Math.round(root.model.rightValue) : 0
            text: root.rightText(value)
            min: root.model ? root.model.leftValue : 0
            max: root.model ? root.model.max : 0
            onValueChanged: text = root.rightText(value)
            onActiveFocusChanged: {
                if (!activeFocus)
                    text = root.rightText(value);
            }
            onValueChangedByUser: {
                if (root.model)
                    root.model.rightValue = newValue;
            }
        }
    }

    Rectangle {
        id: track
        width: root.width
        height: 2
        y: root.height - 6 - height / 2
        color: Gui.Theme.palette.themeBorderColor

        Rectangle {
            x: leftHandle.x + leftHandle.width / 2
            width: Math.max(0, rightHandle.x + rightHandle.width / 2 - x)
            height: parent.height
            color: Gui.Theme.palette.themePrimaryColor
        }
    }

    // Reading c makes the handles follow the curve's third coefficient,
    // which the curve's functions use but a binding cannot see.
    function leftX() {
        var curve = transformer ? transformer.c : undefined;
        if (!isBound())
            return 0;
        return transformer.reverse(model.leftValue) * span / 100;
    }

    function rightX() {
        var curve = transformer ? transformer.c : undefined;
        if (!isBound())
            return width - rightHandle.width;
        return transformer.reverse(model.rightValue) * span / 100 + rightHandle.width;
    }

    Gui.SliderHandle {
        id: leftHandle
        y: track.y + track.height / 2 - height / 2
        minX: 0
        maxX: rightHandle.x - width
        x: root.leftX()
        onXChanged: {
            if (!pressed || !root.isReady())
                return;
            root.forceActiveFocus();
            root.model.leftValue = root.transformer.map(100 * x / root.span);
        }
        onPressedChanged: {
            if (!pressed)
                x = Qt.binding(root.leftX);
        }
    }

    Gui.SliderHandle {
        id: rightHandle
        y: track.y + track.height / 2 - height / 2
        minX: leftHandle.x + width
        maxX: root.width - width
        x: root.rightX()
        onXChanged: {
            if (!pressed || !root.isReady())
                return;
            root.forceActiveFocus();
            root.model.rightValue = root.transformer.map(100 * (x - width) / root.span);
        }
        onPressedChanged: {
            if (!pressed)
                x = Qt.binding(root.rightX);
        }
    }
}
