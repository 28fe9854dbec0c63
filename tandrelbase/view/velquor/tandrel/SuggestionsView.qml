import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui

// A floating list of suggestions beside a text field, above everything. It
// stays inside its parent and the window, on the side the window's rule for
// pop-ups (Gui.Placement) gives; a list taller than the room scrolls.
Rectangle {
    id: root

    property var viewModel: null
    property Item textField: null
    property Component delegate: null
    property Item flickable: null
    property int highlightedIndex: -1
    property real rowHeight: 40
    readonly property alias list: list
    readonly property int rowCount: viewModel === null || viewModel === undefined ? 0
                                    : viewModel.length !== undefined ? viewModel.length
                                    : viewModel.rowCount !== undefined ? viewModel.rowCount() : 0
    readonly property Item area: flickable ? flickable : parent
    property bool fieldInside: true
    // Escape hides the list until the text changes.
    property bool dismissed: false
    // The field's edges and the room beside them, in the parent's coordinates.
    property real fieldTop: 0
    property real fieldBottom: 0
    property real roomAbove: 0
    property real roomBelow: 0
    readonly property real wantedHeight: rowCount * rowHeight
    readonly property bool opensUpward: Gui.Placement.opensAbove(wantedHeight, { above: roomAbove, below: roomBelow })

    signal closeCalled

    function setupSuggestions(model, field, rowDelegate) {
        if (!field || field.contentState !== Gui.TextFieldStates.LoadingState)
            return
        viewModel = model
        textField = field
        delegate = rowDelegate
        // A new list: nothing highlighted yet.
        highlightedIndex = -1
        follow()
        field.contentState = rowCount > 0 || !field.errorStateTooltip ? Gui.TextFieldStates.DefaultState
                                                                      : Gui.TextFieldStates.ErrorState
    }

    function follow() {
        if (!textField || !parent)
            return
        var at = textField.mapToItem(parent, 0, 0)
        x = at.x
        width = textField.width
        fieldTop = at.y
        fieldBottom = at.y + textField.height
        // The visible part of the parent: the window may cut it.
        var top = 0
        var bottom = parent.height
        var window = root.Window.window
        if (window) {
            var scene = parent.mapToItem(null, 0, 0)
            top = Math.max(top, -scene.y)
            bottom = Math.min(bottom, window.height - scene.y)
        }
        roomAbove = Math.max(0, fieldTop - top)
        roomBelow = Math.max(0, bottom - fieldBottom)
        if (area) {
            var edge = textField.mapToItem(area, 0, textField.height).y
            fieldInside = edge >= 0 && edge <= area.height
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
    // At least one row, even where the field leaves no room at all.
    height: Math.min(wantedHeight, Math.max(rowHeight, opensUpward ? roomAbove : roomBelow))
    y: opensUpward ? fieldTop - height : fieldBottom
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
    // The field moves with the content above it (a picture that grows or
    // shrinks with the window) and with the scrolling.
    Connections {
        target: root.flickable
        ignoreUnknownSignals: true
        function onContentYChanged() { root.follow() }
        function onContentHeightChanged() { root.follow() }
        function onHeightChanged() { root.follow() }
    }
    Connections {
        target: root.parent
        ignoreUnknownSignals: true
        function onWidthChanged() { root.follow() }
        function onHeightChanged() { root.follow() }
    }
    // Layouts move the field without telling (a picture above it shrinks
    // with the window): while the field has the focus its place is taken
    // again before each frame, after the layouts have run.
    Connections {
        target: root.textField && root.textField.activeFocus ? root.Window.window : null
        ignoreUnknownSignals: true
        function onHeightChanged() { root.follow() }
        function onAfterAnimating() { root.follow() }
    }
    onHighlightedIndexChanged: if (highlightedIndex >= 0) list.positionViewAtIndex(highlightedIndex, ListView.Contain)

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
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Controls.ScrollBar.vertical: Gui.ScrollBar {}
        model: root.viewModel
        delegate: root.delegate
        currentIndex: root.highlightedIndex
    }
}
