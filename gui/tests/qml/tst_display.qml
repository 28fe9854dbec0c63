import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.0 as Gui10
import velquor.gui 1.1 as Gui

// Text, indicators and buttons: counts, tints, states, force click, the
// deferred call and clicks that pass through.
Rectangle {
    id: scene
    width: 400
    height: 300
    color: "white"

    Gui.NumberBadge {
        id: badge
    }

    Component {
        id: tintComponent
        Gui.ColoredImage {
            source: "qrc:/image/checkbox-on.png"
        }
    }

    Component {
        id: iconButton11
        Gui.IconButton {
            iconSource: "qrc:/image/close.png"
            width: 20
            height: 20
        }
    }

    Component {
        id: iconButton10
        Gui10.IconButton {
            iconSource: "qrc:/image/close.png"
        }
    }

    Component {
        id: textButton
        Gui.TextButton {
            text: "Save"
        }
    }

    Component {
        id: primaryButton
        Gui.PrimaryButton {
            text: "Sign In"
        }
    }

    Component {
        id: badgeButton
        Gui.BadgeButton {
            text: "Following"
        }
    }

    Component {
        id: actionButton
        Gui.RoundActionButton {
            iconSource: "qrc:/image/close.png"
            forceClickEnabled: true
        }
    }

    Component {
        id: switchComponent
        Gui.Switch {}
    }

    Component {
        id: delayer
        Gui10.Delayer {}
    }

    Component {
        id: roundComponent
        Gui.RoundImage {
            width: 32
            height: 32
        }
    }

    // Reads back what an item drew (grabToImage gives no pixels to QML).
    Canvas {
        id: reader
        width: 32
        height: 32
        visible: false
    }

    SignalSpy {
        id: clickSpy
        signalName: "clicked"
    }

    SignalSpy {
        id: forceSpy
        signalName: "forceClicked"
    }

    // What a spinner sees of its view's shared timer (the main view's own
    // timer, which runs only while it has users, is tested with the main
    // view in the scheduler's views).
    QtObject {
        id: spinnerTimer
        property real rotation: 0
        property int users: 0
    }

    Item {
        id: spinnerBox
        Gui.Spinner { id: firstSpinner }
        Gui.Spinner { id: secondSpinner; running: false }
    }

    Component {
        id: spinnerComponent
        Gui.Spinner {}
    }

    TestCase {
        name: "Display"

        // A spinner counts itself among the timer's users only while it runs
        // and shows, and turns with the timer.
        function test_spinner_counts_itself_while_it_runs_and_shows() {
            compare(spinnerTimer.users, 1);
            spinnerTimer.rotation = 90;
            var image = firstSpinner.children[0].item;
            compare(image.rotation, 90);
            spinnerBox.visible = false;
            compare(spinnerTimer.users, 0);
            spinnerBox.visible = true;
            compare(spinnerTimer.users, 1);
            secondSpinner.running = true;
            compare(spinnerTimer.users, 2);
            firstSpinner.running = false;
            secondSpinner.running = false;
            compare(spinnerTimer.users, 0);
            var made = createTemporaryObject(spinnerComponent, spinnerBox);
            compare(spinnerTimer.users, 1);
            made.destroy();
            tryCompare(spinnerTimer, "users", 0, deadline);
            firstSpinner.running = true;
            compare(spinnerTimer.users, 1);
        }

        when: windowShown

        function test_number_badge_data() {
            return [
                { tag: "zero", number: 0, text: "0" },
                { tag: "below a thousand", number: 999, text: "999" },
                { tag: "thousands cut to one decimal", number: 1234, text: "1.2k" },
                { tag: "hundred thousands", number: 123456, text: "123k" },
                { tag: "millions", number: 1234567, text: "1.2m" }
            ];
        }

        function test_number_badge(data) {
            badge.number = data.number;
            compare(badge.text, data.text);
            verify(badge.implicitWidth >= 25);
            compare(badge.height, 15);
        }

        function test_number_badge_grows_with_its_text() {
            badge.number = 1234567890;
            verify(badge.implicitWidth > 25);
        }

        // A transparent colour shows the image as it is; another colour
        // draws a silhouette in that colour at full strength, at the
        // colour's alpha. Checked on the drawn pixels too: a shader tint
        // draws nothing under the software renderer.
        // Each case once with a PNG and once with an SVG drawn at a size
        // given, as icons are: the canvas loads its own copy of the picture.
        function test_colored_image_data() {
            var cases = [
                { tag: "own colours", color: "#00000000", tinted: false, opacity: 0,
                  inside: Qt.rgba(0x52 / 255, 0x58 / 255, 0xcf / 255, 1) },
                { tag: "red at half strength", color: Qt.rgba(1, 0, 0, 0.5), tinted: true, opacity: 0.5,
                  inside: Qt.rgba(1, 0.5, 0.5, 1) },
                { tag: "green at full strength", color: "#008000", tinted: true, opacity: 1,
                  inside: Qt.rgba(0, 128 / 255, 0, 1) }
            ];
            var sources = { "png": "qrc:/image/checkbox-on.png", "svg": Qt.resolvedUrl("disc.svg") };
            var rows = [];
            for (var kind in sources) {
                for (var i = 0; i < cases.length; ++i) {
                    var row = Object.assign({}, cases[i]);
                    row.tag = cases[i].tag + ", " + kind;
                    row.source = sources[kind];
                    row.sourceSize = kind === "svg" ? Qt.size(18, 18) : Qt.size(-1, -1);
                    rows.push(row);
                }
            }
            return rows;
        }

        // The colour `item` draws at (x, y), over white.
        function drawnPixel(item, x, y) {
            var url = "";
            var grab = null; // holds the grab's image until it is read
            item.grabToImage(function(result) { grab = result; url = result.url.toString(); });
            tryVerify(function() { return url !== ""; }, deadline);
            reader.loadImage(url);
            tryVerify(function() { return reader.isImageLoaded(url); }, deadline);
            var context = reader.getContext("2d");
            context.clearRect(0, 0, reader.width, reader.height);
            context.drawImage(url, 0, 0);
            var p = context.getImageData(x, y, 1, 1).data;
            reader.unloadImage(url);
            var a = p[3] / 255;
            return Qt.rgba(p[0] / 255 * a + 1 - a, p[1] / 255 * a + 1 - a, p[2] / 255 * a + 1 - a, 1);
        }

        function near(drawn, wanted) {
            var tolerance = 6 / 255;
            return Math.abs(drawn.r - wanted.r) <= tolerance && Math.abs(drawn.g - wanted.g) <= tolerance
                    && Math.abs(drawn.b - wanted.b) <= tolerance;
        }

        function test_colored_image(data) {
            var image = createTemporaryObject(tintComponent, scene,
                                              { "color": data.color, "source": data.source,
                                                "sourceSize": data.sourceSize });
            tryCompare(image, "status", Image.Ready, deadline);
            compare(image.image.visible, !data.tinted);
            compare(image.overlay.visible, data.tinted);
            if (data.tinted) {
                fuzzyCompare(image.overlay.opacity, data.opacity, 0.01);
                var full = Qt.rgba(image.color.r, image.color.g, image.color.b, 1);
                verify(Qt.colorEqual(image.overlay.color, full));
            }
            compare(image.width, 18);
            // (4, 4) lies inside the picture's opaque disc, (0, 0) outside it.
            tryVerify(function() { return near(drawnPixel(image, 4, 4), data.inside); }, deadline,
                      "the picture is drawn in " + data.inside);
            verify(near(drawnPixel(image, 0, 0), Qt.rgba(1, 1, 1, 1)));

            // A new colour repaints the silhouette.
            if (data.tinted) {
                image.color = "#0000ff";
                tryVerify(function() { return near(drawnPixel(image, 4, 4), Qt.rgba(0, 0, 1, 1)); }, deadline);
            }
        }

        // The picture covers the circle and nothing outside it is drawn, on
        // the drawn pixels: a shader mask draws nothing under the software
        // renderer.
        function test_round_image() {
            // Wide, so that the circle shows its middle part; a file, so
            // that it loads as a downloaded picture does.
            var source = kit.pictureFile("#ff0000", 40, 20);
            verify(source !== "");
            var round = createTemporaryObject(roundComponent, scene, { "source": source });
            tryCompare(round, "status", Image.Ready, deadline);
            var red = Qt.rgba(1, 0, 0, 1);
            var white = Qt.rgba(1, 1, 1, 1);
            // Once the placeholder has faded.
            tryVerify(function() { return near(drawnPixel(round, 16, 16), red); }, deadline, "the middle is the picture");
            var inside = [[16, 3], [3, 16], [28, 16], [16, 28]];
            for (var i = 0; i < inside.length; ++i) {
                var drawn = drawnPixel(round, inside[i][0], inside[i][1]);
                verify(near(drawn, red), "inside at " + inside[i] + ": " + drawn);
            }
            var corners = [[1, 1], [30, 1], [1, 30], [30, 30]];
            for (var j = 0; j < corners.length; ++j) {
                var outside = drawnPixel(round, corners[j][0], corners[j][1]);
                verify(near(outside, white), "outside at " + corners[j] + ": " + outside);
            }
        }

        // Tint of the second icon button by its colours and the mouse.
        function test_icon_button_tint_data() {
            return [
                { tag: "rest, no override", props: {}, hover: false, tint: "#99262626" },
                { tag: "rest, override", props: { "normalColor": "red" }, hover: false, tint: "red" },
                { tag: "hover", props: {}, hover: true, tint: "#262626" },
                { tag: "transparent hover keeps the tint", props: { "hoveredColor": "transparent" }, hover: true,
                  tint: "#99262626" }
            ];
        }

        function test_icon_button_tint(data) {
            var button = createTemporaryObject(iconButton11, scene, data.props);
            mouseMove(scene, 390, 290);
            if (data.hover)
                mouseMove(button, 10, 10);
            tryVerify(function () {
                return Qt.colorEqual(button.iconColor, data.tint);
            }, deadline, "tint " + button.iconColor);
        }

        function test_icon_button_disabled() {
            var button = createTemporaryObject(iconButton11, scene, { "enabled": false });
            compare(button.state, "DisabledState");
            compare(button.opacity, 0.4);
        }

        function test_first_icon_button_without_pressed_colour() {
            var button = createTemporaryObject(iconButton10, scene);
            mouseMove(button, 5, 5);
            tryVerify(function () {
                return Qt.colorEqual(button.iconColor, "#116cd6");
            }, deadline);
            mousePress(button, 5, 5);
            compare(button.opacity, 0.5);
            verify(Qt.colorEqual(button.iconColor, "#116cd6"));
            mouseRelease(button, 5, 5);
            compare(button.opacity, 1);
            button.pressedColor = "green";
            mousePress(button, 5, 5);
            compare(button.opacity, 1);
            verify(Qt.colorEqual(button.iconColor, "green"));
            mouseRelease(button, 5, 5);
        }

        function test_text_button_states() {
            var button = createTemporaryObject(textButton, scene, { "x": 100, "y": 100 });
            mouseMove(scene, 5, 5);
            compare(button.state, "DefaultState");
            verify(Qt.colorEqual(button.contentColor, "#99262626"));
            mouseMove(button, 5, 5);
            tryCompare(button, "state", "ContainsMouseState", deadline);
            verify(Qt.colorEqual(button.contentColor, "#262626"));
            mousePress(button, 5, 5);
            compare(button.state, "ContainsPressState");
            mouseRelease(button, 5, 5);
            button.enabled = false;
            compare(button.state, "DisabledState");
            compare(button.label.font.capitalization, Font.AllUppercase);
        }

        // Busy, the button keeps its size and its label's room, the spinner
        // in its middle; the label comes back in the same place.
        function test_primary_button_keeps_its_size_while_busy() {
            var button = createTemporaryObject(primaryButton, scene, { "x": 20, "y": 20 });
            var width = button.width;
            var height = button.height;
            var labelX = button.label.mapToItem(button, 0, 0).x;
            button.busy = true;
            compare(button.width, width);
            compare(button.height, height);
            var spinner = findChild(button, "busySpinner");
            verify(spinner.visible);
            fuzzyCompare(spinner.x + spinner.width / 2, button.width / 2, 1);
            fuzzyCompare(spinner.y + spinner.height / 2, button.height / 2, 1);
            button.busy = false;
            verify(!spinner.visible);
            compare(button.height, height);
            compare(button.label.mapToItem(button, 0, 0).x, labelX);
        }

        function test_badge_button_keeps_its_width() {
            var button = createTemporaryObject(badgeButton, scene);
            var width = button.width;
            button.selected = true;
            compare(button.width, width);
        }

        function test_click_passes_through_when_asked() {
            var below = createTemporaryObject(Qt.createComponent("BelowArea.qml"), scene);
            var button = createTemporaryObject(textButton, scene, { "propagateComposedEvents": true });
            clickSpy.clear();
            clickSpy.target = below;
            mouseClick(button, 5, 5);
            compare(clickSpy.count, 1);
            button.propagateComposedEvents = false;
            mouseClick(button, 5, 5);
            compare(clickSpy.count, 1);
        }

        function test_delayer_calls_only_the_last() {
            var d = createTemporaryObject(delayer, scene);
            var calls = [];
            d.trigger(function () { calls.push("a"); });
            d.trigger(function () { calls.push("b"); });
            tryVerify(function () { return calls.length > 0; }, deadline);
            compare(calls, ["b"]);
            verify(!d.running);
        }

        // Holding until the ripple fills the button emits forceClicked and
        // the release nothing; a shorter press is a click.
        function test_force_click_data() {
            return [
                { tag: "short ripple", duration: 150 },
                { tag: "real one second", duration: 1000 }
            ];
        }

        function test_force_click(data) {
            var button = createTemporaryObject(actionButton, scene, { "forceClickDuration": data.duration });
            clickSpy.clear();
            clickSpy.target = button;
            forceSpy.clear();
            forceSpy.target = button;
            mouseMove(button, 30, 30);
            tryCompare(button, "state", "ContainsMouseState", deadline);
            mousePress(button, 30, 30);
            compare(button.state, "ContainsPressState");
            forceSpy.wait(deadline);
            compare(button.state, "ContainsForceClickState");
            verify(button.containsForceClick);
            mouseRelease(button, 30, 30);
            compare(forceSpy.count, 1);
            compare(clickSpy.count, 0);
            // The owner resets the button.
            button.resetWhen = true;
            compare(button.rippleWidth, 40);
            verify(!button.containsForceClick);
        }

        function test_short_press_is_a_click() {
            var button = createTemporaryObject(actionButton, scene, { "forceClickDuration": 30000 });
            clickSpy.clear();
            clickSpy.target = button;
            forceSpy.clear();
            forceSpy.target = button;
            mouseMove(button, 30, 30);
            tryCompare(button, "state", "ContainsMouseState", deadline);
            mousePress(button, 30, 30);
            mouseRelease(button, 30, 30);
            compare(clickSpy.count, 1);
            compare(forceSpy.count, 0);
            compare(button.rippleWidth, 40);
            compare(button.state, "ContainsMouseState");
        }

        function test_switch_toggles_and_slides() {
            var control = createTemporaryObject(switchComponent, scene);
            compare(control.knobX, 2);
            mouseClick(control, 5, 5);
            verify(control.checked);
            tryCompare(control, "knobX", 10, deadline);
            verify(Qt.colorEqual(control.trackColor, "#5258cf"));
        }
    }
}
