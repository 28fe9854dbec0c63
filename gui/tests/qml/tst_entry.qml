import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.0 as Gui10
import velquor.gui 1.1 as Gui

// Text entry and value controls: field states and frames, the state
// handler, number input, typing aids of date and time fields, sliders.
Rectangle {
    id: scene
    width: 600
    height: 400
    color: "white"

    // Another field of the form, clear of the controls under test (made at
    // the scene's top left): a click into it takes the keyboard from them.
    Rectangle {
        x: 440
        y: 340
        width: 150
        height: 40
        border.color: "#bfbfbf"

        TextInput {
            id: elsewhere
            anchors.fill: parent
            anchors.margins: 10
            focus: true
        }
    }

    Component {
        id: fieldComponent
        Gui.TextField {
            stateHandlerVisible: true
        }
    }

    Component {
        id: areaComponent
        Gui.TextArea {
            width: 300
            height: 150
        }
    }

    Component {
        id: handlerComponent
        Gui.StateHandler {}
    }

    Component {
        id: numberComponent
        Gui10.NumberTextInput {
            width: 100
            height: 30
        }
    }

    Component {
        id: dateComponent
        Gui10.DateTextField {}
    }

    Component {
        id: timeComponent
        Gui10.TimeTextField {}
    }

    Component {
        id: rangeComponent
        Gui.RangeSlider {
            width: 300
        }
    }

    Component {
        id: sliderComponent
        Gui10.Slider {
            width: 300
        }
    }

    Component {
        id: rangeModel
        QtObject {
            property real min: 0
            property real max: 100
            property real leftValue: 0
            property real rightValue: 100
            property bool maxDefined: false
        }
    }

    Component {
        id: sliderModel
        QtObject {
            property real min: 0
            property real max: 100
            property real value: 50
        }
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "Entry"
        when: windowShown

        function typeText(text) {
            for (var i = 0; i < text.length; ++i)
                keyClick(text[i]);
        }

        // A click where the control is drawn, which must give it the keyboard.
        function enter(control) {
            mouseClick(control);
            verify(control.activeFocus, "the click gave the control the keyboard");
        }

        // A click into the other field, which must take the keyboard.
        function leave(control) {
            mouseClick(elsewhere);
            verify(elsewhere.activeFocus, "the click into the other field took the keyboard");
            verify(!control.activeFocus, "the control gave up the keyboard");
        }

        // content state, focus and text against the field's state, its
        // handler's state and the frame's borders.
        function test_field_states_data() {
            var S = Gui.TextFieldStates;
            return [
                { tag: "empty at rest", content: S.DefaultState, focus: false, text: "", state: "default",
                  handler: "default", inner: true, small: false, big: false, error: false },
                { tag: "typed and focused", content: S.DefaultState, focus: true, text: "abc", state: "cancel",
                  handler: "cancel", inner: false, small: true, big: true, error: false },
                { tag: "loading at rest", content: S.LoadingState, focus: false, text: "abc", state: "loading",
                  handler: "loading", inner: true, small: false, big: false, error: false },
                { tag: "loading while typing", content: S.LoadingState, focus: true, text: "abc",
                  state: "loadingWithCancel", handler: "loadingWithCancel", inner: false, small: true, big: true,
                  error: false },
                { tag: "error focused", content: S.ErrorState, focus: true, text: "abc", state: "error",
                  handler: "error", inner: false, small: true, big: true, error: true },
                { tag: "error at rest", content: S.ErrorState, focus: false, text: "abc", state: "error",
                  handler: "error", inner: false, small: true, big: false, error: true }
            ];
        }

        function test_field_states(data) {
            var field = createTemporaryObject(fieldComponent, scene, { "contentState": data.content,
                                                                       "text": data.text });
            if (data.focus)
                enter(field);
            else
                leave(field);
            compare(field.state, data.state);
            compare(field.stateHandler.state, data.handler);
            compare(field.frame.innerBorderVisible, data.inner);
            compare(field.frame.smallBorderVisible, data.small);
            compare(field.frame.bigBorderVisible, data.big);
            compare(field.frame.error, data.error);
            // The mark of an error shows without being asked for; a field
            // with nothing to say shows none.
            field.stateHandlerVisible = false;
            compare(field.stateHandler.visible, false);
            field.errorStateTooltip = "Why";
            compare(field.stateHandler.visible, data.error);
            var small = data.error ? "#4Def4752" : "#40bfbfbf";
            verify(Qt.colorEqual(field.frame.smallBorder.border.color, small));
        }

        function test_read_only_field_keeps_its_inner_border() {
            var field = createTemporaryObject(fieldComponent, scene, { "readOnly": true, "text": "x" });
            enter(field);
            verify(field.frame.innerBorderVisible);
            verify(!field.frame.smallBorderVisible);
            verify(!field.frame.bigBorderVisible);
        }

        // A click in the empty room below the text focuses the area and
        // puts the cursor at the end, as in any editor; long text scrolls.
        function test_area_takes_clicks_below_its_text() {
            var area = createTemporaryObject(areaComponent, scene, { "text": "one line" });
            leave(area);
            mouseClick(area, area.width / 2, area.height - 20);
            verify(area.focused);
            compare(area.textArea.cursorPosition, area.text.length);
            keyClick(Qt.Key_X);
            compare(area.text, "one linex");

            area.text = new Array(40).join("line\n");
            verify(area.textArea.height > area.height);
            keyClick(Qt.Key_End, Qt.ControlModifier);
            compare(area.textArea.cursorPosition, area.text.length);
            var flickable = area.textArea.parent.parent;
            verify(flickable.contentY > 0);
        }

        function test_cross_clears_and_reports() {
            var field = createTemporaryObject(fieldComponent, scene, {
                "contentState": Gui.TextFieldStates.LoadingState, "text": "query" });
            enter(field);
            compare(field.state, "loadingWithCancel");
            verify(field.stateHandler.spinnerRunning);
            verify(field.stateHandler.crossVisible);
            spy.clear();
            spy.target = field;
            spy.signalName = "stateHandlerPressed";
            mouseClick(field.stateHandler, 7, 7);
            compare(spy.count, 1);
            compare(field.text, "");
            // Typed again and left: busy, with nothing to clear at rest.
            verify(field.activeFocus, "the field kept the keyboard");
            typeText("query");
            compare(field.state, "loadingWithCancel");
            leave(field);
            compare(field.text, "query");
            compare(field.state, "loading");
            verify(field.stateHandler.spinnerRunning);
            verify(!field.stateHandler.crossVisible);
        }

        function test_state_handler_data() {
            var H = Gui.StateHandler;
            return [
                { tag: "default", content: H.DefaultState, mouse: false, hover: false, cursor: Qt.IBeamCursor,
                  cross: false, error: false, spinner: false },
                { tag: "loading", content: H.LoadingState, mouse: false, hover: false, cursor: Qt.IBeamCursor,
                  cross: false, error: false, spinner: true },
                { tag: "loadingWithCancel", content: H.LoadingWithCancelState, mouse: true, hover: false,
                  cursor: Qt.PointingHandCursor, cross: true, error: false, spinner: true },
                { tag: "cancel", content: H.CancelState, mouse: true, hover: false, cursor: Qt.PointingHandCursor,
                  cross: true, error: false, spinner: false },
                { tag: "error", content: H.ErrorState, mouse: true, hover: true, cursor: Qt.PointingHandCursor,
                  cross: false, error: true, spinner: false }
            ];
        }

        function test_state_handler(data) {
            var handler = createTemporaryObject(handlerComponent, scene, { "contentState": data.content });
            compare(handler.state, data.tag);
            compare(handler.mouseEnabled, data.mouse);
            compare(handler.hoverEnabled, data.hover);
            compare(handler.cursorShape, data.cursor);
            compare(handler.crossVisible, data.cross);
            compare(handler.errorVisible, data.error);
            compare(handler.spinnerRunning, data.spinner);
        }

        // Only a number within the bounds (and never a negative one) is
        // reported when the input loses focus, to a click elsewhere or to
        // Return.
        function test_number_input_data() {
            return [
                { tag: "above the maximum", min: 0, max: 100, typed: "150", byReturn: false, reported: undefined },
                { tag: "negative within the bounds", min: -10, max: 100, typed: "-5", byReturn: false,
                  reported: undefined },
                { tag: "within the bounds", min: 0, max: 100, typed: "42", byReturn: false, reported: 42 },
                { tag: "the maximum itself", min: 0, max: 100, typed: "100", byReturn: false, reported: 100 },
                { tag: "within the bounds by Return", min: 0, max: 100, typed: "42", byReturn: true, reported: 42 },
                { tag: "above the maximum by Return", min: 0, max: 100, typed: "150", byReturn: true,
                  reported: undefined }
            ];
        }

        function test_number_input(data) {
            var input = createTemporaryObject(numberComponent, scene, { "min": data.min, "max": data.max,
                                                                        "value": 7 });
            spy.clear();
            spy.target = input;
            spy.signalName = "valueChangedByUser";
            enter(input);
            compare(input.text, "7");
            compare(input.selectedText, "7");
            typeText(data.typed);
            compare(input.text, data.typed);
            if (data.byReturn) {
                keyClick(Qt.Key_Return);
                verify(!input.activeFocus, "Return left the input");
            } else {
                leave(input);
            }
            if (data.reported === undefined) {
                compare(spy.count, 0);
            } else {
                compare(spy.count, 1);
                compare(spy.signalArguments[0][0], data.reported);
            }
        }

        function test_number_input_escape_undoes() {
            var input = createTemporaryObject(numberComponent, scene, { "min": 0, "max": 100, "value": 7 });
            spy.clear();
            spy.target = input;
            spy.signalName = "valueChangedByUser";
            enter(input);
            typeText("9");
            keyClick(Qt.Key_Escape);
            verify(!input.activeFocus);
            compare(input.text, "7");
            compare(spy.count, 1);
            compare(spy.signalArguments[0][0], 7);
        }

        function test_date_typing_aid_data() {
            return [
                { tag: "day above three gets a zero and a dot", keys: "5", text: "05." },
                { tag: "month follows", keys: "51", text: "05.1" },
                { tag: "two-digit month adds the century", keys: "512", text: "05.12.20" },
                { tag: "month above one gets a zero", keys: "53", text: "05.03.20" },
                { tag: "a dot after one digit pads the day", keys: "1.", text: "01." },
                { tag: "a full date", keys: "051226", text: "05.12.2026" },
                { tag: "a year in full replaces the added century", keys: "05122026", text: "05.12.2026" },
                { tag: "dots typed where the field put them are dropped", keys: "05.12.2026", text: "05.12.2026" },
                { tag: "the added century and two digits", keys: "051220", text: "05.12.2020" },
                { tag: "a year in full passing through the added century", keys: "0512202", text: "05.12.202" },
                { tag: "digits past a whole year are refused", keys: "051220261", text: "05.12.2026" },
                { tag: "a year of another century keeps the added one", keys: "05121999", text: "05.12.2019" },
                { tag: "a day above 31 is refused", keys: "32", text: "3" },
                { tag: "a month above 12 is refused", keys: "0513", text: "05.1" },
                { tag: "a zero day before a dot is refused", keys: "0.", text: "0" }
            ];
        }

        function test_date_typing_aid(data) {
            var field = createTemporaryObject(dateComponent, scene);
            enter(field);
            typeText(data.keys);
            compare(field.text, data.text);
        }

        function dayText(date) {
            return ("0" + date.getDate()).slice(-2) + "." + ("0" + (date.getMonth() + 1)).slice(-2) + "."
                + date.getFullYear();
        }

        // A day and month left without their year take the year in which
        // that day comes next; a day alone is left as typed.
        function test_date_year_on_leaving() {
            var today = new Date();
            today.setHours(0, 0, 0, 0);
            var tomorrow = new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1);
            var yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
            var nextYear = new Date(yesterday.getFullYear() + 1, yesterday.getMonth(), yesterday.getDate());
            var rows = [
                { keys: dayText(tomorrow).slice(0, 5).replace(".", ""), text: dayText(tomorrow) },
                { keys: dayText(yesterday).slice(0, 5).replace(".", ""), text: dayText(nextYear) },
                { keys: "5", text: "05." }
            ];
            for (var i = 0; i < rows.length; ++i) {
                var field = createTemporaryObject(dateComponent, scene);
                enter(field);
                typeText(rows[i].keys);
                leave(field);
                compare(field.text, rows[i].text, rows[i].keys);
            }
            // 29 February waits for a leap year.
            field = createTemporaryObject(dateComponent, scene);
            enter(field);
            typeText("2902");
            leave(field);
            verify(field.valid);
            compare(field.date.getMonth(), 1);
            compare(field.date.getDate(), 29);
            verify(field.date >= today);
        }

        function test_date_validity() {
            var field = createTemporaryObject(dateComponent, scene);
            compare(field.placeholderText, "dd.mm.yyyy");
            field.text = "31.12.2050";
            verify(field.valid);
            compare(field.date.getFullYear(), 2050);
            field.text = "31.02.2050";
            verify(!field.valid);
        }

        function test_time_typing_aid_data() {
            return [
                { tag: "hour above two gets a zero and a colon", keys: "9", text: "09:" },
                { tag: "two digits get a colon", keys: "18", text: "18:" },
                { tag: "minutes above six tens get a zero", keys: "187", text: "18:07" },
                { tag: "a colon after one digit pads the hour", keys: "7:", text: "07:" },
                { tag: "two then a digit no hour has begins the minutes", keys: "245", text: "02:45" }
            ];
        }

        function test_time_typing_aid(data) {
            var field = createTemporaryObject(timeComponent, scene);
            verify(!field.amPm);
            enter(field);
            typeText(data.keys);
            compare(field.text, data.text);
        }

        function test_time_parsed_when_valid() {
            var field = createTemporaryObject(timeComponent, scene);
            enter(field);
            typeText("1845");
            compare(field.text, "18:45");
            verify(field.valid);
            compare(field.time.getHours(), 18);
            compare(field.time.getMinutes(), 45);
        }

        // A click on a time field's digits, clear of its am/pm choice.
        function enterDigits(field) {
            mouseClick(field, 20, field.height / 2);
            verify(field.activeFocus, "the click gave the field the keyboard");
        }

        // A moment shown by the program reads in the field's own clock, and
        // the field gives back that moment's time of day.
        function test_time_shown_in_the_fields_clock_data() {
            return [
                { tag: "24-hour evening", amPm: false, hours: 21, minutes: 29, text: "21:29", ap: -1 },
                { tag: "24-hour midnight", amPm: false, hours: 0, minutes: 5, text: "00:05", ap: -1 },
                { tag: "12-hour evening", amPm: true, hours: 21, minutes: 29, text: "09:29", ap: 1 },
                { tag: "12-hour morning", amPm: true, hours: 9, minutes: 7, text: "09:07", ap: 0 },
                { tag: "12-hour midnight", amPm: true, hours: 0, minutes: 5, text: "12:05", ap: 0 },
                { tag: "12-hour noon", amPm: true, hours: 12, minutes: 0, text: "12:00", ap: 1 }
            ];
        }

        function test_time_shown_in_the_fields_clock(data) {
            var field = createTemporaryObject(timeComponent, scene, { amPm: data.amPm });
            // A whole time typed before is replaced, not added to.
            enterDigits(field);
            typeText("1001");
            field.show(new Date(2031, 4, 6, data.hours, data.minutes));
            compare(field.text, data.text);
            if (data.amPm)
                compare(field.ap, data.ap);
            compare(field.time.getHours(), data.hours);
            compare(field.time.getMinutes(), data.minutes);
        }

        // On a 12-hour clock the typed hours go with the am/pm choice (`ap`
        // before, `shownAp` after typing); hours in the 24-hour form are read
        // as that moment, the choice following them.
        function test_time_typed_on_a_12_hour_clock_data() {
            return [
                { tag: "morning", keys: "929", ap: 0, text: "09:29", shownAp: 0, hours: 9 },
                { tag: "evening", keys: "929", ap: 1, text: "09:29", shownAp: 1, hours: 21 },
                { tag: "after midnight", keys: "1215", ap: 0, text: "12:15", shownAp: 0, hours: 0 },
                { tag: "after noon", keys: "1215", ap: 1, text: "12:15", shownAp: 1, hours: 12 },
                { tag: "a lone two then its minutes", keys: "2:05", ap: 1, text: "02:05", shownAp: 1, hours: 14 },
                { tag: "two then a digit no hour has", keys: "245", ap: 0, text: "02:45", shownAp: 0, hours: 2 },
                { tag: "24-hour evening with its colon", keys: "21:05", ap: 0, text: "09:05", shownAp: 1, hours: 21 },
                { tag: "24-hour evening, digits only", keys: "2105", ap: 0, text: "09:05", shownAp: 1, hours: 21 },
                { tag: "24-hour afternoon", keys: "1330", ap: 0, text: "01:30", shownAp: 1, hours: 13 },
                { tag: "24-hour last hour", keys: "2359", ap: 0, text: "11:59", shownAp: 1, hours: 23 },
                { tag: "24-hour midnight", keys: "0015", ap: 1, text: "12:15", shownAp: 0, hours: 0 }
            ];
        }

        function test_time_typed_on_a_12_hour_clock(data) {
            var field = createTemporaryObject(timeComponent, scene, { amPm: true, ap: data.ap });
            enterDigits(field);
            typeText(data.keys);
            compare(field.text, data.text);
            compare(field.ap, data.shownAp);
            compare(field.time.getHours(), data.hours);
            compare(field.time.getMinutes(), Number(data.text.slice(3)));
        }

        // Hours changed in place to the 24-hour form on a 12-hour clock:
        // "09:05" with "am", its 0 deleted and a 1 typed before the 9, is
        // 19:05 and reads "07:05" with "pm".
        function test_time_hours_edited_to_the_24_hour_form() {
            var field = createTemporaryObject(timeComponent, scene, { amPm: true });
            field.show(new Date(2031, 4, 6, 9, 5));
            enterDigits(field);
            keyClick(Qt.Key_Home);
            keyClick(Qt.Key_Delete);
            keyClick("1");
            compare(field.text, "07:05");
            compare(field.ap, 1);
            compare(field.time.getHours(), 19);
            compare(field.time.getMinutes(), 5);
        }

        // Wide ranges move along the slowly growing curve; an open upper
        // end reads "Max".
        function test_range_slider_data() {
            return [
                { tag: "narrow range", max: 100, right: 100, defined: false, hyperbolic: false, text: "Max" },
                { tag: "wide open range", max: 50000, right: 50000, defined: false, hyperbolic: true, text: "Max" },
                { tag: "wide defined range", max: 50000, right: 50000, defined: true, hyperbolic: true,
                  text: "50k" },
                { tag: "below the open end", max: 50000, right: 1200, defined: false, hyperbolic: true,
                  text: "1.2k" }
            ];
        }

        function test_range_slider(data) {
            var model = createTemporaryObject(rangeModel, scene, { "max": data.max, "rightValue": data.right,
                                                                   "maxDefined": data.defined });
            var slider = createTemporaryObject(rangeComponent, scene, { "model": model });
            compare(slider.transformer.c !== undefined, data.hyperbolic);
            compare(slider.rightInput.text, data.text);
            compare(slider.leftInput.text, "0");
            fuzzyCompare(slider.leftHandle.x, 0, 0.01);
            var w = slider.leftHandle.width;
            var expected = slider.transformer.reverse(data.right) * (slider.width - 2 * w) / 100 + w;
            fuzzyCompare(slider.rightHandle.x, expected, 0.01);
        }

        function test_range_slider_without_model() {
            var slider = createTemporaryObject(rangeComponent, scene);
            compare(slider.transformer, null);
            compare(slider.leftInput.text, "Min");
            compare(slider.rightInput.text, "Max");
            compare(slider.rightHandle.x, slider.width - slider.rightHandle.width);
        }

        function test_slider_follows_its_model() {
            var slider = createTemporaryObject(sliderComponent, scene);
            var maxX = slider.width - slider.handle.width;
            compare(slider.handle.x, maxX);
            var model = createTemporaryObject(sliderModel, scene);
            slider.model = model;
            fuzzyCompare(slider.handle.x, maxX / 2, 0.01);
            compare(slider.input.text, "50");
            model.value = 25;
            fuzzyCompare(slider.handle.x, maxX / 4, 0.01);
            var other = createTemporaryObject(sliderModel, scene, { "max": 1000, "value": 1000 });
            slider.model = other;
            fuzzyCompare(slider.handle.x, maxX, 0.01);
            compare(slider.input.text, "1k");
        }

        function test_slider_handle_colour_between_gradient_stops() {
            var model = createTemporaryObject(sliderModel, scene, { "value": 50 });
            var slider = createTemporaryObject(sliderComponent, scene, { "model": model,
                                                                         "gradientColors": ["#000000", "#ffffff"] });
            var colour = slider.handleColor();
            fuzzyCompare(colour.r, 0.5, 0.01);
            compare(colour.a, 1);
        }
    }
}
