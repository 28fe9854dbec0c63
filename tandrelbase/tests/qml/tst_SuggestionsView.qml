import QtQuick 2.15
import QtTest 1.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

Item {
    id: host
    width: 600
    height: 600

    Gui.TextField {
        id: field
        x: 20
        y: 20
        width: 300
        height: 40
        Keys.forwardTo: [suggestions]
    }

    property var picked: []
    SuggestionsView {
        id: suggestions
        delegate: Item {
            readonly property bool highlighted: ListView.isCurrentItem
            width: 300
            height: 40
            function select() { host.picked.push(modelData) }
        }
    }

    TestCase {
        name: "SuggestionsView"
        when: windowShown

        function test_keys() {
            field.forceActiveFocus()
            field.text = "ber"
            field.contentState = Gui.TextFieldStates.LoadingState
            suggestions.setupSuggestions(["Berlin", "Bern", "Bergen"], field, suggestions.delegate)
            compare(field.contentState, Gui.TextFieldStates.DefaultState)
            tryCompare(suggestions, "visible", true, deadline)
            compare(suggestions.width, field.width)
            compare(suggestions.y, field.y + field.height)
            compare(suggestions.highlightedIndex, -1)
            keyClick(Qt.Key_Up)
            compare(suggestions.highlightedIndex, 2)
            keyClick(Qt.Key_Up)
            compare(suggestions.highlightedIndex, 1)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(suggestions.highlightedIndex, 2)
            keyClick(Qt.Key_Return)
            compare(host.picked, ["Bergen"])
            compare(suggestions.highlightedIndex, -1)
            keyClick(Qt.Key_Escape)
            verify(!suggestions.visible)
        }

        function rows(count) {
            var names = []
            for (var i = 0; i < count; ++i)
                names.push("Place " + i)
            return names
        }

        // The list stays inside the host: upward when the room below is
        // short and more lies above; bounded and scrolling when neither fits.
        function test_staysInside_data() {
            return [
                { tag: "below", fieldY: 150, rows: 7, y: 190, height: 280, scrolls: false },
                { tag: "upward near the bottom", fieldY: 500, rows: 7, y: 220, height: 280, scrolls: false },
                { tag: "upward and bounded", fieldY: 500, rows: 15, y: 0, height: 500, scrolls: true },
                { tag: "below and bounded", fieldY: 250, rows: 15, y: 290, height: 310, scrolls: true },
            ]
        }
        function test_staysInside(data) {
            field.y = data.fieldY
            field.forceActiveFocus()
            field.text = "pla"
            field.contentState = Gui.TextFieldStates.LoadingState
            suggestions.setupSuggestions(rows(data.rows), field, suggestions.delegate)
            tryCompare(suggestions, "visible", true, deadline)
            compare(suggestions.y, data.y)
            compare(suggestions.height, data.height)
            verify(suggestions.y >= 0 && suggestions.y + suggestions.height <= host.height)
            compare(suggestions.list.interactive, data.scrolls)
            // The highlighted row is scrolled into view.
            keyClick(Qt.Key_Up)
            compare(suggestions.highlightedIndex, data.rows - 1)
            tryVerify(function() { return suggestions.list.itemAtIndex(data.rows - 1) !== null }, deadline)
            var last = suggestions.list.itemAtIndex(data.rows - 1)
            var top = last.mapToItem(suggestions, 0, 0).y
            verify(top >= 0 && top + last.height <= suggestions.height + 0.5, "row at " + top)
            keyClick(Qt.Key_Escape)
            field.text = ""
            field.y = 20
        }

        function test_setupOnlyWhileLoading() {
            suggestions.viewModel = null
            field.contentState = Gui.TextFieldStates.DefaultState
            suggestions.setupSuggestions(["Oslo"], field, suggestions.delegate)
            compare(suggestions.viewModel, null)
            field.contentState = Gui.TextFieldStates.LoadingState
            field.errorStateTooltip = "Nothing found"
            suggestions.setupSuggestions([], field, suggestions.delegate)
            compare(field.contentState, Gui.TextFieldStates.ErrorState)
        }
    }
}
