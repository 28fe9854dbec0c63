import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A floating list of suggestions under a text field, above everything.
Rectangle {
    id: root

    property var viewModel: null
    property Item textField: null
    property Component delegate: null
    property Item flickable: null
    property int highlightedIndex: -1
    readonly property alias list: list
    readonly property int rowCount: viewModel === null || viewModel === undefined ? 0
                                    : viewModel.length !== undefined ? viewModel.length
                                    : viewModel.rowCount !== undefined ? viewModel.rowCount() : 0
    readonly property Item area: flickable ? flickable : parent
    property bool fieldInside: true
    // Escape hides the list until the text changes.
    property bool dismissed: false

    signal closeCalled

    function setupSuggestions(model, field, rowDelegate) {
        if (!field || field.contentState !== Gui.TextFieldStates.LoadingState)
            return
        viewModel = model
        textField = field
        delegate = rowDelegate
        follow()
        field.contentState = rowCount > 0 || !field.errorStateTooltip ? Gui.TextFieldStates.DefaultState
                                                                      : Gui.TextFieldStates.ErrorState
    }

    function follow() {
        if (!textField || !parent)
            return
        var at = textField.mapToItem(parent, 0, textField.height)
        x = at.x
        y = at.y
        width = textField.width
        if (area) {
            var bottom = textField.mapToItem(area, 0, textField.height).y
            fieldInside = bottom >= 0 && bottom <= area.height
        }
    }

    function moveHighlight(step) {
        if (rowCount === 0)
            return
        if (step < 0 && highlightedIndex < 0)
            highlightedIndex = rowCount - 1
        else
            highlightedIndex = Math.max(0, Math.min(rowCount - 1, highlightedIndex + step))
    }

    function selectHighlighted() {
        var item = list.itemAtIndex(highlightedIndex)
        if (item && item.highlighted && item.select)
            item.select()
        highlightedIndex = -1
    }

    z: 500000
    visible: false
    height: rowCount * 40
    color: Gui.Theme.palette.themeLightBaseColor
    border.color: Gui.Theme.palette.themeBorderColor
    radius: 3

    Binding {
        target: root
        property: "visible"
        value: root.textField !== null && root.textField.activeFocus && root.textField.text.length > 0
               && root.rowCount > 0 && root.fieldInside && !root.dismissed
    }

    Connections {
        target: root.textField
        ignoreUnknownSignals: true
        function onWidthChanged() { root.follow() }
        function onHeightChanged() { root.follow() }
        function onYChanged() { root.follow() }
        function onActiveFocusChanged() { if (!root.textField.activeFocus) root.highlightedIndex = -1 }
        function onTextChanged() { root.dismissed = false }
    }
    Connections {
        target: root.flickable
        ignoreUnknownSignals: true
        function onContentYChanged() { root.follow() }
    }

    // The field forwards its keys here (Keys.forwardTo).
    function processKey(key) {
        if (!visible)
            return false
        switch (key) {
        case Qt.Key_Down: moveHighlight(1); return true
        case Qt.Key_Up: moveHighlight(-1); return true
        case Qt.Key_Return:
        case Qt.Key_Enter: selectHighlighted(); return true
        case Qt.Key_Escape:
            dismissed = true
            closeCalled()
            return true
        }
        return false
    }
    Keys.onPressed: event.accepted = processKey(event.key)

    ListView {
        id: list
        anchors.fill: parent
        interactive: false
        clip: true
        model: root.viewModel
        delegate: root.delegate
        currentIndex: root.highlightedIndex
    }
}
