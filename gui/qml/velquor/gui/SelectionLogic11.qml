import QtQuick 2.15
import velquor.base 1.0 as Base

// Keyboard and mouse selection for a list or grid view over a list model
// and a selection model.
QtObject {
    id: root

    property var itemView: null
    property real itemWidth: 30
    property real itemHeight: 30
    property real itemSpacing: 0
    property var itemModel: null
    property var selectionModel: null
    property bool multiselect: false
    property bool grid: false
    property bool multiselectAlternativeMode: false

    readonly property real cellWidth: itemWidth + itemSpacing
    readonly property real cellHeight: itemHeight + itemSpacing
    readonly property int itemsPerRow: grid && itemView ? Math.max(1, Math.floor(itemView.width / cellWidth)) : 1

    function focusView() {
        if (itemView)
            itemView.forceActiveFocus();
    }

    function pageHeight() {
        return itemView ? itemView.height : 0;
    }

    function modelIndex(row) {
        return itemModel.index(row, 0);
    }

    function currentRow() {
        var current = selectionModel.currentIndex;
        return current && current.valid ? current.row : -1;
    }

    function processItemClick(mouse, index) {
        var row = index;
        var shift = mouse.modifiers & Qt.ShiftModifier;
        var ctrl = mouse.modifiers & Qt.ControlModifier;
        if (mouse.button === Qt.RightButton && mouse.modifiers === Qt.NoModifier) {
            if (multiselectAlternativeMode)
                selectionModel.setCurrentIndex(modelIndex(row), Base.NotifySelectionModel.Select);
            else if (!selectionModel.isSelected(modelIndex(row)))
                selectionModel.setCurrentIndex(modelIndex(row), Base.NotifySelectionModel.ClearAndSelect);
        } else if (multiselect && shift) {
            selectionModel.selectFromCurrent(modelIndex(row), multiselectAlternativeMode ? Base.NotifySelectionModel.Select
                                                              : Base.NotifySelectionModel.ClearAndSelect);
        } else if (multiselect && (multiselectAlternativeMode || ctrl)) {
            selectionModel.setCurrentIndex(modelIndex(row), Base.NotifySelectionModel.Toggle);
        } else {
            selectionModel.setCurrentIndex(modelIndex(row), Base.NotifySelectionModel.ClearAndSelect);
        }
        focusView();
    }

    function processViewClick(mouse) {
        if (multiselect && !multiselectAlternativeMode && mouse.button !== Qt.RightButton
                && mouse.modifiers === Qt.NoModifier)
            selectionModel.clearSelection();
        focusView();
    }

    function moveTo(index, modifiers) {
        if (multiselect && (modifiers & Qt.ShiftModifier)) {
            selectionModel.selectFromCurrent(modelIndex(index), Base.NotifySelectionModel.Select);
            selectionModel.setCurrentIndex(modelIndex(index), Base.NotifySelectionModel.Select);
        } else if (multiselect && (modifiers & Qt.ControlModifier)) {
            selectionModel.setCurrentIndex(modelIndex(index), Base.NotifySelectionModel.Select);
        } else if (multiselectAlternativeMode) {
            selectionModel.setCurrentIndex(modelIndex(index), Base.NotifySelectionModel.NoUpdate);
        } else {
            selectionModel.setCurrentIndex(modelIndex(index), Base.NotifySelectionModel.ClearAndSelect);
        }
        scrollIntoView(index);
    }

    function scrollIntoView(index) {
        if (!itemView)
            return;
        var y = Math.floor(index / itemsPerRow) * cellHeight;
        if (y < itemView.contentY)
            itemView.contentY = y;
        else if (y > itemView.contentY + itemView.height - cellHeight)
            itemView.contentY += y - (itemView.contentY + itemView.height - cellHeight);
    }

    function processKeyPress(event) {
        if (!itemModel || itemModel.rowCount() === 0)
            return;
        if (multiselect && event.matches(StandardKey.SelectAll)) {
            selectionModel.selectAll();
            focusView();
            return;
        }
        event.accepted = true;
        var last = itemModel.rowCount() - 1;
        var i = Math.max(currentRow(), 0);
        var page = Math.floor(pageHeight() * itemsPerRow / cellHeight);
        var target = -1;
        switch (event.key) {
        case Qt.Key_PageUp:
            target = Math.max(i - page, 0);
            break;
        case Qt.Key_PageDown:
            target = Math.min(i + page, last);
            break;
        case Qt.Key_Up:
            target = i > 0 ? Math.max(i - itemsPerRow, 0) : i;
            break;
        case Qt.Key_Down:
            target = i < last ? Math.min(i + itemsPerRow, last) : i;
            break;
        case Qt.Key_Left:
            if (grid)
                target = i > 0 ? i - 1 : i;
            break;
        case Qt.Key_Right:
            if (grid)
                target = i < last ? i + 1 : i;
            break;
        case Qt.Key_Home:
            target = 0;
            break;
        case Qt.Key_End:
            target = last;
            break;
        case Qt.Key_Space:
            if (multiselectAlternativeMode)
                selectionModel.select(modelIndex(i), Base.NotifySelectionModel.Toggle);
            break;
        }
        if (target >= 0)
            moveTo(target, event.modifiers);
        focusView();
    }
}
