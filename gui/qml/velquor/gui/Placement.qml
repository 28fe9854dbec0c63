pragma Singleton
import QtQuick 2.15
import QtQuick.Window 2.15

// Where a pop-up opens beside the item it belongs to; every pop-up of the
// window follows this one rule. It opens below the item when all of it fits
// above the window's bottom, else above the item when all of it fits there,
// else on the side with more room, pushed inside the window; sideways it is
// moved inside the window. The item's band may reach past the item (the words
// under a field): the pop-up then stays clear of them too.
QtObject {
    // Kept free between a pop-up and the window's edges.
    readonly property real edge: 5

    // The room above the band from `top` to `bottom` (the item's coordinates)
    // and below it, inside the window; null outside a window.
    function room(item, top, bottom) {
        var window = item ? item.Window.window : null;
        if (!window)
            return null;
        var upper = item.mapToItem(null, 0, top === undefined ? 0 : top).y;
        var lower = item.mapToItem(null, 0, bottom === undefined ? item.height : bottom).y;
        return { above: upper - edge, below: window.height - edge - lower };
    }

    // The rule itself, for a pop-up `height` high (its gap included) and the
    // room beside its item: above only when it does not fit below and fits
    // above, or has more room there.
    function opensAbove(height, space) {
        return !!space && height > space.below && (height <= space.above || space.above > space.below);
    }

    // The y, in `parent`'s coordinates, of a pop-up `height` high opened for
    // `item` `gap` away from its band (the whole item unless `top` and
    // `bottom` say otherwise).
    function y(parent, item, height, gap, top, bottom) {
        gap = gap === undefined ? 0 : gap;
        top = top === undefined ? 0 : top;
        bottom = bottom === undefined ? item.height : bottom;
        var below = parent.mapFromItem(item, 0, bottom).y + gap;
        var above = parent.mapFromItem(item, 0, top).y - gap - height;
        var space = room(item, top, bottom);
        if (!space)
            return below;
        var wanted = opensAbove(height + gap, space) ? above : below;
        // Where neither side holds it, it is pushed inside the window.
        var origin = parent.mapToItem(null, 0, 0).y;
        return Math.max(edge - origin, Math.min(wanted, item.Window.window.height - edge - height - origin));
    }

    // `x` (in `parent`'s coordinates) moved so that `width` stays inside the
    // window.
    function x(parent, x, width) {
        var window = parent ? parent.Window.window : null;
        if (!window)
            return x;
        var origin = parent.mapToItem(null, 0, 0).x;
        return Math.max(edge - origin, Math.min(x, window.width - edge - width - origin));
    }
}
