import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import velquor.base 1.0 as Base
import velquor.gui 1.0 as Gui10
import velquor.gui 1.1 as Gui

// Overlays: the window tooltip's layout and timing, pop-up policies and
// placement (the window's one rule for pop-ups and menus), the date picker's
// limits, selection keys and the edit menu.
Rectangle {
    id: scene
    width: 800
    height: 600
    color: "white"

    Item {
        id: elsewhere
        focus: true
        width: 10
        height: 10
    }

    Rectangle {
        id: anchor
        x: 300
        y: 250
        width: 40
        height: 20
    }

    Component {
        id: tooltipComponent
        Gui.Tooltip {
            showDelay: 20
            showDuration: 100000
        }
    }

    Component {
        id: popupComponent
        Gui.Popup {
            contentItem: Item {
                implicitWidth: 100
                implicitHeight: 60
            }
        }
    }

    Component {
        id: anchoredComponent
        Gui.AnchoredPopup {
            id: anchored
            property real boxHeight: 150
            opener: anchor
            gap: 4
            padding: 0
            closePolicy: Gui.AnchoredPopup.NoAutoClose
            contentItem: Item {
                implicitWidth: 120
                implicitHeight: anchored.boxHeight
            }
        }
    }

    Component {
        id: plainMenuComponent
        Gui.Menu {
            Gui.MenuItem { text: "One" }
            Gui.MenuItem { text: "Two" }
            Gui.MenuItem { text: "Three" }
            Gui.MenuItem { text: "Four" }
        }
    }

    Component {
        id: flickableComponent
        Flickable {
            width: 200
            height: 100
            contentHeight: 1000
        }
    }

    Component {
        id: pickerComponent
        Gui10.DatePicker {}
    }

    Component {
        id: gridComponent
        GridView {
            width: 120
            height: 60
            cellWidth: 30
            cellHeight: 30
            delegate: Item {}
        }
    }

    Component {
        id: logicComponent
        Gui.SelectionLogic {}
    }

    Component {
        id: menuComponent
        Gui.TextFieldMenu {}
    }

    Component {
        id: fieldComponent
        Gui.TextField {
            text: "hello"
        }
    }

    Component {
        id: aboutComponent
        Gui10.About {}
    }

    SignalSpy {
        id: spy
    }

    TestCase {
        name: "Overlays"
        when: windowShown

        function test_tooltip_width_data() {
            return [
                { tag: "400 px wraps in four lines of 100", advance: 400, breaks: false, width: 100 },
                { tag: "700 px", advance: 700, breaks: false, width: 175 },
                { tag: "1000 px at the widest line", advance: 1000, breaks: false, width: 320 },
                { tag: "300 px on one line with its margin", advance: 300, breaks: false, width: 302 },
                { tag: "just under the widest line", advance: 319, breaks: false, width: 320 },
                { tag: "line breaks keep the widest line", advance: 250, breaks: true, width: 250 }
            ];
        }

        function test_tooltip_width(data) {
            var tip = createTemporaryObject(tooltipComponent, scene);
            compare(tip.labelWidthFor(data.advance, data.breaks), data.width);
        }

        function test_tooltip_lays_out_its_text() {
            var tip = createTemporaryObject(tooltipComponent, scene);
            tip.text = "Short";
            verify(tip.label.width < 320);
            compare(tip.label.lineCount, 1);
            compare(tip.width, tip.label.width + 10);
            compare(tip.height, tip.label.height + 6);
            var longText = "";
            for (var i = 0; i < 60; ++i)
                longText += "word ";
            tip.text = longText;
            compare(tip.label.width, 320);
            verify(tip.label.lineCount > 1);
        }

        // Side and alignment against the anchor item's edges.
        function test_tooltip_placement_data() {
            return [
                { tag: "centred below", align: Qt.AlignHCenter, valign: Qt.AlignBottom },
                { tag: "left above", align: Qt.AlignLeft, valign: Qt.AlignTop },
                { tag: "right below", align: Qt.AlignRight, valign: Qt.AlignBottom }
            ];
        }

        function test_tooltip_placement(data) {
            var tip = createTemporaryObject(tooltipComponent, scene);
            tip.showTooltip("Hint", anchor, data.align, data.valign);
            var x = data.align === Qt.AlignLeft ? anchor.x
                  : data.align === Qt.AlignRight ? anchor.x + anchor.width - tip.width
                  : anchor.x + anchor.width / 2 - tip.width / 2;
            var y = data.valign === Qt.AlignTop ? anchor.y - tip.height - 5 : anchor.y + anchor.height + 5;
            fuzzyCompare(tip.x, x, 0.01);
            fuzzyCompare(tip.y, y, 0.01);
            compare(tip.arrowOffset, 13);
            tryCompare(tip, "opacity", 1, deadline);
            verify(tip.visible);
        }

        function test_tooltip_without_item_stays_put() {
            var tip = createTemporaryObject(tooltipComponent, scene, { "x": 17, "y": 23 });
            tip.showTooltip("Other", null, Qt.AlignLeft, Qt.AlignTop);
            compare(tip.text, "Other");
            compare(tip.x, 17);
            compare(tip.y, 23);
            compare(tip.alignment, Qt.AlignLeft);
        }

        function test_tooltip_hidden_during_its_pause_never_shows() {
            var tip = createTemporaryObject(tooltipComponent, scene, { "showDelay": 30000 });
            tip.showTooltip("Hint", anchor);
            verify(tip.running);
            tip.hideTooltip();
            verify(!tip.running);
            tryVerify(function () { return !tip.visible; }, deadline);
            compare(tip.opacity, 0);
        }

        // The real pause, fade and showing time: it shows, then fades by
        // itself.
        function test_tooltip_real_timing() {
            var tip = createTemporaryObject(tooltipComponent, scene, { "showDelay": 500, "showDuration": 4000 });
            tip.showTooltip("Hint", anchor);
            compare(tip.opacity, 0);
            tryCompare(tip, "opacity", 1, deadline);
            tryCompare(tip, "visible", false, deadline);
        }

        function test_popup_closes_on_focus_loss() {
            var popup = createTemporaryObject(popupComponent, scene);
            verify(!popup.visible);
            popup.showPopup(anchor, Qt.AlignBottom);
            verify(popup.visible);
            verify(popup.activeFocus);
            elsewhere.forceActiveFocus();
            verify(!popup.visible);
        }

        function test_popup_closing_only_on_its_button() {
            var popup = createTemporaryObject(popupComponent, scene, {
                "closePolicy": Gui.Popup.CloseOnlyOnButton });
            popup.showPopup(anchor, Qt.AlignBottom);
            verify(popup.visible);
            elsewhere.forceActiveFocus();
            verify(popup.visible);
            mouseClick(popup.closeButton, 10, 10);
            verify(!popup.visible);
        }

        function test_popup_closes_when_its_list_scrolls() {
            var list = createTemporaryObject(flickableComponent, scene);
            var popup = createTemporaryObject(popupComponent, scene, {
                "closePolicy": Gui.Popup.CloseOnlyOnButton, "flickable": list });
            popup.showPopup(anchor, Qt.AlignTop);
            verify(popup.visible);
            list.contentY = 50;
            verify(!popup.visible);
        }

        function test_popup_closes_when_its_anchor_hides() {
            var popup = createTemporaryObject(popupComponent, scene, {
                "closePolicy": Gui.Popup.CloseOnlyOnButton });
            popup.showPopup(anchor, Qt.AlignRight);
            anchor.visible = false;
            verify(!popup.visible);
            anchor.visible = true;
        }

        // Placement per side: W x H = 140 x 100 of content and margins,
        // plus 10 on the arrow's side.
        function test_popup_placement_data() {
            return [
                { tag: "top", side: Qt.AlignTop, w: 140, h: 110, x: 300 + 20 - 70, y: 250 - 5 - 110,
                  arrowX: 70, arrowY: 110 - 21 },
                { tag: "bottom", side: Qt.AlignBottom, w: 140, h: 110, x: 300 + 20 - 70, y: 250 + 20 + 5,
                  arrowX: 70, arrowY: -9 },
                { tag: "left", side: Qt.AlignLeft, w: 150, h: 100, x: 300 - 5 - 150, y: 250 + 10 - 50,
                  arrowX: 139, arrowY: 40 },
                { tag: "right", side: Qt.AlignRight, w: 150, h: 100, x: 300 + 40 + 5, y: 250 + 10 - 50,
                  arrowX: 0, arrowY: 40 }
            ];
        }

        function test_popup_placement(data) {
            var popup = createTemporaryObject(popupComponent, scene, {
                "closePolicy": Gui.Popup.CloseOnlyOnButton });
            popup.showPopup(anchor, data.side);
            compare(popup.implicitWidth, data.w);
            compare(popup.implicitHeight, data.h);
            compare(popup.x, data.x);
            compare(popup.y, data.y);
            compare(popup.arrow.x, data.arrowX);
            compare(popup.arrow.y, data.arrowY);
            anchor.x += 10;
            compare(popup.x, data.x + 10);
            anchor.x -= 10;
        }

        // The window's one rule for pop-ups (5 kept free at the window's
        // edges): below the item when all of it fits, else above, else on the
        // roomier side pushed inside; sideways inside too. Rows measure from
        // the window's bottom (b) and right edge (r) where they say so.
        function test_anchored_popup_placement_data() {
            return [
                { tag: "room below", x: 300, y: 100, h: 150, sceneX: 300, sceneY: 100 + 20 + 4 },
                { tag: "near the bottom: above", x: 300, b: 40, h: 150, sceneX: 300, sceneB: 40 + 4 + 150 },
                { tag: "at the right edge: moved in", r: 40, y: 100, h: 150, sceneR: 5 + 120, sceneY: 124 },
                { tag: "room on neither side: pushed in below", x: 300, middle: -20, hb: 100, sceneX: 300,
                  sceneY: 95 },
                { tag: "room on neither side: pushed in above", x: 300, middle: 10, hb: 100, sceneX: 300,
                  sceneY: 5 }
            ];
        }

        function test_anchored_popup_placement(data) {
            var window = scene.Window.window;
            anchor.x = data.r !== undefined ? window.width - data.r : data.x;
            anchor.y = data.b !== undefined ? window.height - data.b
                     : data.middle !== undefined ? Math.round(window.height / 2) + data.middle : data.y;
            var h = data.hb !== undefined ? window.height - data.hb : data.h;
            var popup = createTemporaryObject(anchoredComponent, anchor, { "boxHeight": h });
            popup.open();
            tryCompare(popup, "opened", true);
            var at = popup.contentItem.mapToItem(null, 0, 0);
            anchor.x = 300;
            anchor.y = 250;
            compare(at.x, data.sceneR !== undefined ? window.width - data.sceneR : data.sceneX);
            compare(at.y, data.sceneB !== undefined ? window.height - data.sceneB : data.sceneY);
        }

        // A menu opened from a point goes by the same rule: above the point
        // where it does not fit below.
        function test_menu_opens_where_it_fits_data() {
            return [
                { tag: "room below", b: -1, above: false },
                { tag: "near the bottom", b: 20, above: true }
            ];
        }

        function test_menu_opens_where_it_fits(data) {
            var window = scene.Window.window;
            anchor.y = data.b < 0 ? 100 : window.height - data.b;
            var from = anchor.y + 10;
            var menu = createTemporaryObject(plainMenuComponent, anchor);
            menu.popupAt(anchor, 10, 10);
            tryCompare(menu, "opened", true);
            var at = menu.contentItem.parent.mapToItem(null, 0, 0);
            anchor.y = 250;
            compare(at.y, data.above ? from - menu.height : from);
            verify(at.y + menu.height <= window.height - 5);
        }

        function test_date_picker_limits_data() {
            return [
                { tag: "last month of the default range", month: 11, year: 2050, previous: true, next: false },
                { tag: "first month of the default range", month: 0, year: 2000, previous: false, next: true },
                { tag: "inside the range", month: 5, year: 2026, previous: true, next: true },
                { tag: "one month before the end", month: 10, year: 2050, previous: true, next: true }
            ];
        }

        function test_date_picker_limits(data) {
            var picker = createTemporaryObject(pickerComponent, scene, { "selectedMonth": data.month,
                                                                         "selectedYear": data.year });
            compare(picker.previousAction.enabled, data.previous);
            compare(picker.nextAction.enabled, data.next);
        }

        function test_date_picker_steps_across_years() {
            var picker = createTemporaryObject(pickerComponent, scene, { "selectedMonth": 11,
                                                                         "selectedYear": 2026 });
            picker.nextAction.trigger();
            compare(picker.selectedMonth, 0);
            compare(picker.selectedYear, 2027);
            picker.previousAction.trigger();
            picker.previousAction.trigger();
            compare(picker.selectedMonth, 10);
            compare(picker.selectedYear, 2026);
        }

        function test_date_picker_click_selects_valid_days_only() {
            var picker = createTemporaryObject(pickerComponent, scene, {
                "selectedDate": new Date(2026, 5, 10), "minimumDate": new Date(2026, 5, 15) });
            spy.clear();
            spy.target = picker;
            spy.signalName = "dateClicked";
            var grid = picker.grid;
            // Click the cells of the 12th (before the minimum) and the 20th.
            var cells = grid.contentItem.children;
            var early = null;
            var late = null;
            for (var i = 0; i < cells.length; ++i) {
                if (cells[i].key === 20260512)
                    early = cells[i];
                if (cells[i].key === 20260520)
                    late = cells[i];
            }
            verify(early && late);
            verify(!early.valid);
            mouseClick(early, 18, 18);
            compare(spy.count, 0);
            mouseClick(late, 18, 18);
            compare(spy.count, 1);
            compare(picker.selectedDate.getDate(), 20);
        }

        // Grid of 4 items per row over 10 items.
        function test_selection_keys_data() {
            return [
                { tag: "down onto the short last row", from: 8, key: Qt.Key_Down, to: 9 },
                { tag: "right on the last item stays", from: 9, key: Qt.Key_Right, to: 9 },
                { tag: "up from the first row goes to the first item", from: 2, key: Qt.Key_Up, to: 0 },
                { tag: "left on the first item stays", from: 0, key: Qt.Key_Left, to: 0 },
                { tag: "down one row", from: 1, key: Qt.Key_Down, to: 5 },
                { tag: "home", from: 6, key: Qt.Key_Home, to: 0 },
                { tag: "end", from: 2, key: Qt.Key_End, to: 9 },
                { tag: "page down by the rows in view", from: 0, key: Qt.Key_PageDown, to: 8 },
                { tag: "page up at least to the first", from: 3, key: Qt.Key_PageUp, to: 0 }
            ];
        }

        function keyEvent(key, modifiers) {
            return { "key": key, "modifiers": modifiers === undefined ? Qt.NoModifier : modifiers,
                     "accepted": false, "matches": function (sequence) { return false; } };
        }

        function selectionFixture(properties) {
            var model = kit.listModel(10);
            var selection = kit.selectionModel(model);
            var view = createTemporaryObject(gridComponent, scene, { "model": 10 });
            var props = { "itemView": view, "itemModel": model, "selectionModel": selection, "grid": true };
            for (var name in properties)
                props[name] = properties[name];
            var logic = createTemporaryObject(logicComponent, scene, props);
            return { "model": model, "selection": selection, "view": view, "logic": logic };
        }

        function test_selection_keys(data) {
            var f = selectionFixture({});
            compare(f.logic.itemsPerRow, 4);
            f.selection.setCurrentIndex(f.model.index(data.from, 0), Base.NotifySelectionModel.ClearAndSelect);
            var event = keyEvent(data.key);
            f.logic.processKeyPress(event);
            verify(event.accepted);
            compare(f.selection.currentIndex.row, data.to);
            verify(f.selection.isSelected(f.model.index(data.to, 0)));
            compare(f.selection.selectedIndexes.length, 1);
        }

        function test_list_mode_ignores_left_and_right() {
            var f = selectionFixture({ "grid": false });
            compare(f.logic.itemsPerRow, 1);
            f.selection.setCurrentIndex(f.model.index(4, 0), Base.NotifySelectionModel.ClearAndSelect);
            f.logic.processKeyPress(keyEvent(Qt.Key_Right));
            compare(f.selection.currentIndex.row, 4);
            f.logic.processKeyPress(keyEvent(Qt.Key_Down));
            compare(f.selection.currentIndex.row, 5);
        }

        function test_shift_click_without_multiselect_selects_one() {
            var f = selectionFixture({});
            f.selection.setCurrentIndex(f.model.index(1, 0), Base.NotifySelectionModel.ClearAndSelect);
            f.logic.processItemClick({ "button": Qt.LeftButton, "modifiers": Qt.ShiftModifier }, 5);
            compare(f.selection.selectedIndexes.length, 1);
            compare(f.selection.currentIndex.row, 5);
        }

        function test_shift_click_with_multiselect_selects_the_range() {
            var f = selectionFixture({ "multiselect": true });
            f.selection.setCurrentIndex(f.model.index(1, 0), Base.NotifySelectionModel.ClearAndSelect);
            f.logic.processItemClick({ "button": Qt.LeftButton, "modifiers": Qt.ShiftModifier }, 4);
            compare(f.selection.selectedIndexes.length, 4);
        }

        function test_right_click_keeps_a_selection() {
            var f = selectionFixture({ "multiselect": true });
            f.selection.setCurrentIndex(f.model.index(1, 0), Base.NotifySelectionModel.ClearAndSelect);
            f.logic.processItemClick({ "button": Qt.LeftButton, "modifiers": Qt.ControlModifier }, 3);
            compare(f.selection.selectedIndexes.length, 2);
            f.logic.processItemClick({ "button": Qt.RightButton, "modifiers": Qt.NoModifier }, 3);
            compare(f.selection.selectedIndexes.length, 2);
            f.logic.processViewClick({ "button": Qt.LeftButton, "modifiers": Qt.NoModifier });
            compare(f.selection.selectedIndexes.length, 0);
        }

        // The About box closes on Escape and on the platform's Close keys.
        function test_about_close_keys_data() {
            return [
                { tag: "escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
                { tag: "close key", key: Qt.Key_F4, modifiers: Qt.ControlModifier }
            ];
        }

        function test_about_close_keys(data) {
            var about = createTemporaryObject(aboutComponent, scene);
            compare(about.dialogResizable, false);
            compare(about.dialogTitle, "About ");
            spy.clear();
            spy.target = about;
            spy.signalName = "dialogCloseRequested";
            keyClick(data.key, data.modifiers);
            compare(spy.count, 1);
        }

        function test_edit_menu_items() {
            var menu = createTemporaryObject(menuComponent, scene);
            // Undo, Redo, separator, Cut, Copy, Paste, separator, Select All.
            compare(menu.count, 8);
            var enabled = [];
            for (var i = 0; i < menu.count; ++i)
                enabled.push(menu.itemAt(i).enabled);
            compare(enabled, [false, false, true, false, false, false, true, true]);
            var field = createTemporaryObject(fieldComponent, scene);
            menu.textField = field;
            field.select(0, 2);
            verify(menu.itemAt(3).enabled);
            verify(menu.itemAt(4).enabled);
            field.readOnly = true;
            verify(!menu.itemAt(3).enabled);
            compare(menu.itemAt(7).text, "Select All");
        }
    }
}
