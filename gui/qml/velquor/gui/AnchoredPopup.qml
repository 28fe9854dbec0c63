import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui

// A pop-up that opens for an item of the window, placed by the window's one
// rule (Placement) when it opens and whenever its size changes while open.
Controls.Popup {
    id: root

    // The item it opens for; its parent unless set.
    property Item opener: parent
    // Distance from the opener's band, and the band's edges in the opener's
    // coordinates (the whole opener unless set).
    property real gap: 0
    property real openerTop: 0
    property real openerBottom: opener ? opener.height : 0
    // Sideways from the opener's left edge.
    property real openerX: 0

    function place() {
        if (!opener || !parent)
            return;
        x = Gui.Placement.x(parent, parent.mapFromItem(opener, openerX, 0).x, width);
        y = Gui.Placement.y(parent, opener, height, gap, openerTop, openerBottom);
    }

    margins: Gui.Placement.edge
    onAboutToShow: place()
    onWidthChanged: if (visible) place()
    onHeightChanged: if (visible) place()
}
