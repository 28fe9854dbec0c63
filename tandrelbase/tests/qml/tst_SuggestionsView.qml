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
            tryCompare(suggestions, "visible", true)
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
