import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15

// Keeps Tab inside a pane drawn over the rest of the window (a side bar, a
// full-window screen). Qt Quick's Tab walks every control of the window,
// those under the pane too: a step of the walk that leaves the pane comes
// back in at the pane's other end. Pop-ups keep their own keys.
Item {
    id: trap

    // The pane; the trap holds while `active`.
    property Item pane: parent
    property bool active: pane !== null && pane.visible
    // Where the keys were last inside the pane.
    property Item lastInside: null

    visible: false

    function inside(item, ancestor) {
        for (var up = item; up; up = up.parent)
            if (up === ancestor)
                return true
        return false
    }
    // The pane's controls in the order Tab walks them.
    function chain() {
        var items = []
        var first = pane.nextItemInFocusChain(true)
        for (var item = first; item && inside(item, pane) && items.length < 1000;
             item = item.nextItemInFocusChain(true)) {
            if (items.length > 0 && item === first)
                break
            items.push(item)
        }
        return items
    }

    Connections {
        target: trap.Window.window
        function onActiveFocusItemChanged() {
            var window = trap.Window.window
            var item = window ? window.activeFocusItem : null
            if (!trap.active || !item)
                return
            if (trap.inside(item, trap.pane)) {
                trap.lastInside = item
                return
            }

            var from = trap.lastInside
            trap.lastInside = null
            // Only a step of the walk: from the control that had the keys,
            // or from the window's own end when nothing there takes Tab.
            // Pop-ups keep their keys, and a pane that closes lets them go.
            if (!from || trap.inside(item, Controls.Overlay.overlay))
                return
            var back = from.nextItemInFocusChain(false) === item
                       || window.contentItem.nextItemInFocusChain(false) === item
            var ahead = from.nextItemInFocusChain(true) === item
                        || window.contentItem.nextItemInFocusChain(true) === item
            var steps = back || ahead ? trap.chain() : []
            if (steps.length === 0)
                return
            // Once the window has ended the step it is taking.
            var target = steps[back ? steps.length - 1 : 0]
            Qt.callLater(function () {
                if (trap.active)
                    target.forceActiveFocus(back ? Qt.BacktabFocusReason : Qt.TabFocusReason)
            })
        }
    }
}
