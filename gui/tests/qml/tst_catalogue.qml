import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.1 as Gui

// Every type of the module loads from its file under both themes, with the
// sizes its rows give.
Item {
    id: scene
    width: 800
    height: 600

    TestCase {
        name: "Catalogue"
        when: windowShown

        // type, version, implicit width, implicit height (-1: not fixed)
        function test_loads_data() {
            return [
                { tag: "Label", type: "Label", v: "1.1", w: -1, h: -1 },
                { tag: "SelectableLabel", type: "SelectableLabel", v: "1.1", w: -1, h: -1 },
                { tag: "FieldMessage", type: "FieldMessage", v: "1.1", w: -1, h: -1 },
                { tag: "NumberLabel", type: "NumberLabel", v: "1.0", w: -1, h: -1 },
                { tag: "ColoredImage", type: "ColoredImage", v: "1.0", w: -1, h: -1 },
                { tag: "RoundImage", type: "RoundImage", v: "1.1", w: -1, h: -1 },
                { tag: "Spinner", type: "Spinner", v: "1.1", w: -1, h: -1 },
                { tag: "BusyIndicator", type: "BusyIndicator", v: "1.0", w: -1, h: -1 },
                { tag: "Badge", type: "Badge", v: "1.1", w: 25, h: 15 },
                { tag: "NumberBadge", type: "NumberBadge", v: "1.0", w: 25, h: 15 },
                { tag: "IconBadge", type: "IconBadge", v: "1.0", w: 25, h: 15 },
                { tag: "NewBadge", type: "NewBadge", v: "1.1", w: 25, h: 15 },
                { tag: "CircleIndicator", type: "CircleIndicator", v: "1.1", w: 15, h: 15 },
                { tag: "CircleProgress", type: "CircleProgress", v: "1.1", w: 10, h: 10 },
                { tag: "ProgressLine", type: "ProgressLine", v: "1.1", w: 590, h: 3 },
                { tag: "GradientProgressLine", type: "GradientProgressLine", v: "1.1", w: 590, h: 3 },
                { tag: "ToolBarSeparator", type: "ToolBarSeparator", v: "1.0", w: 7, h: -1 },
                { tag: "Delayer", type: "Delayer", v: "1.0", w: -1, h: -1 },
                { tag: "TextButton", type: "TextButton", v: "1.1", w: -1, h: -1 },
                { tag: "PrimaryButton", type: "PrimaryButton", v: "1.1", w: 50, h: 24 },
                { tag: "ShadowButton", type: "ShadowButton", v: "1.1", w: 50, h: 24 },
                { tag: "OutlineButton", type: "OutlineButton", v: "1.1", w: 16, h: 8 },
                { tag: "RoundButton", type: "RoundButton", v: "1.1", w: 50, h: 50 },
                { tag: "FadeRoundButton", type: "FadeRoundButton", v: "1.1", w: 50, h: 50 },
                { tag: "RoundTextButton", type: "RoundTextButton", v: "1.1", w: -1, h: 40 },
                { tag: "SelectableRoundButton", type: "SelectableRoundButton", v: "1.1", w: -1, h: 25 },
                { tag: "BadgeButton", type: "BadgeButton", v: "1.1", w: -1, h: -1 },
                { tag: "CheckableIconButton", type: "CheckableIconButton", v: "1.1", w: -1, h: -1 },
                { tag: "IconButton 1.0", type: "IconButton", v: "1.0", w: -1, h: -1 },
                { tag: "IconButton 1.1", type: "IconButton", v: "1.1", w: -1, h: -1 },
                { tag: "TabLink", type: "TabLink", v: "1.1", w: -1, h: -1 },
                { tag: "Link", type: "Link", v: "1.1", w: -1, h: -1 },
                { tag: "DropDownLink", type: "DropDownLink", v: "1.1", w: -1, h: -1 },
                { tag: "SettingsTabButton", type: "SettingsTabButton", v: "1.0", w: -1, h: -1 },
                { tag: "Switch", type: "Switch", v: "1.1", w: 23, h: 15 },
                { tag: "CheckBox", type: "CheckBox", v: "1.1", w: -1, h: -1 },
                { tag: "RadioButton", type: "RadioButton", v: "1.1", w: 18, h: 18 },
                { tag: "SystemButton", type: "SystemButton", v: "1.0", w: -1, h: -1 },
                { tag: "RoundActionButton", type: "RoundActionButton", v: "1.1", w: 60, h: 60 },
                { tag: "TextFieldStates", type: "TextFieldStates", v: "1.1", w: -1, h: -1 },
                { tag: "StateHandler", type: "StateHandler", v: "1.1", w: 15, h: 15 },
                { tag: "TextField", type: "TextField", v: "1.1", w: 256, h: 40 },
                { tag: "SearchBox", type: "SearchBox", v: "1.1", w: 200, h: 20 },
                { tag: "TextArea", type: "TextArea", v: "1.1", w: 256, h: -1 },
                { tag: "TextFieldMenu 1.0", type: "TextFieldMenu", v: "1.0", w: -1, h: -1 },
                { tag: "TextFieldMenu 1.1", type: "TextFieldMenu", v: "1.1", w: -1, h: -1 },
                { tag: "NumberTextInput", type: "NumberTextInput", v: "1.0", w: -1, h: -1 },
                { tag: "DateTextField", type: "DateTextField", v: "1.0", w: 256, h: 40 },
                { tag: "TimeTextField", type: "TimeTextField", v: "1.0", w: 256, h: 40 },
                { tag: "ComboBox", type: "ComboBox", v: "1.1", w: 255, h: 40 },
                { tag: "SliderHandle", type: "SliderHandle", v: "1.1", w: -1, h: -1 },
                { tag: "Slider", type: "Slider", v: "1.0", w: -1, h: 46 },
                { tag: "RangeSlider", type: "RangeSlider", v: "1.1", w: -1, h: 46 },
                { tag: "Tooltip", type: "Tooltip", v: "1.1", w: -1, h: -1 },
                { tag: "Popup", type: "Popup", v: "1.1", w: 150, h: 200 },
                { tag: "AnchoredPopup", type: "AnchoredPopup", v: "1.1", w: -1, h: -1 },
                { tag: "Menu", type: "Menu", v: "1.1", w: -1, h: -1 },
                { tag: "MenuItem", type: "MenuItem", v: "1.1", w: 195, h: 25 },
                { tag: "MenuSeparator", type: "MenuSeparator", v: "1.1", w: 197, h: 7 },
                { tag: "DatePicker", type: "DatePicker", v: "1.0", w: 261, h: -1 },
                { tag: "SelectionLogic 1.0", type: "SelectionLogic", v: "1.0", w: -1, h: -1 },
                { tag: "SelectionLogic 1.1", type: "SelectionLogic", v: "1.1", w: -1, h: -1 },
                { tag: "ScrollBar 1.0", type: "ScrollBar", v: "1.0", w: -1, h: -1 },
                { tag: "ScrollBar 1.1", type: "ScrollBar", v: "1.1", w: -1, h: -1 },
                { tag: "ModalWindow", type: "ModalWindow", v: "1.1", w: 480, h: 321 },
                { tag: "TitledPanel", type: "TitledPanel", v: "1.1", w: -1, h: -1 },
                { tag: "TextPopup", type: "TextPopup", v: "1.0", w: -1, h: -1 },
                { tag: "Window", type: "Window", v: "1.0", w: -1, h: -1 },
                { tag: "ApplicationWindow", type: "ApplicationWindow", v: "1.0", w: -1, h: -1 },
                { tag: "About", type: "About", v: "1.0", w: -1, h: -1 },
                { tag: "Advertisement", type: "Advertisement", v: "1.0", w: -1, h: -1 }
            ];
        }

        // Runs under both themes (the second run has no "themeContext");
        // the sizes are the application theme's.
        function test_loads(data) {
            var source = "import QtQuick 2.15; import velquor.gui " + data.v + " as Gui; Gui." + data.type + " {}";
            var object = Qt.createQmlObject(source, scene, data.tag);
            verify(object !== null, data.tag + " in " + Gui.Theme.name);
            if (Gui.Theme.name === "tandrel") {
                if (data.w >= 0)
                    compare(object.implicitWidth, data.w, "implicit width");
                if (data.h >= 0)
                    compare(object.implicitHeight, data.h, "implicit height");
            }
            object.destroy();
        }
    }
}
