import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The first selection logic, for a desktop scroll view given as
// "scrollView": focus, page size and scrolling go through the scroll view
// and its vertical bar.
Gui.SelectionLogic {
    id: root

    property var scrollView: null

    itemView: scrollView

    function bar() {
        return scrollView ? scrollView.__verticalScrollBar : null;
    }

    function focusView() {
        if (scrollView)
            scrollView.focus = true;
    }

    function pageHeight() {
        return bar() ? bar().height : scrollView ? scrollView.height : 0;
    }

    function scrollIntoView(index) {
        if (!scrollView || !scrollView.flickableItem)
            return;
        var flickable = scrollView.flickableItem;
        var y = Math.floor(index / itemsPerRow) * cellHeight;
        var position;
        if (y < flickable.contentY)
            position = y - itemSpacing;
        else if (y > flickable.contentY + pageHeight() - cellHeight)
            position = y + cellHeight - pageHeight();
        else
            return;
        if (bar())
            bar().value = position;
        flickable.contentY = position;
    }
}
