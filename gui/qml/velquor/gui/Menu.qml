import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A pop-up menu of MenuItems. Opened by popupAt() from a point of an item,
// it goes where the window's rule (Placement) puts a pop-up; the menu bar
// opens its menus under itself.
T.Menu {
    id: root

    // The item and its point it opened from; null for the menu bar's.
    property Item opener: null
    property point openedFrom

    function popupAt(item, x, y) {
        opener = item;
        openedFrom = Qt.point(x, y);
        popup(item, x, y);
    }

    // popup() gives the place it asks for only once the menu shows: the
    // point is kept apart.
    function place() {
        if (!opener || opener !== parent)
            return;
        x = Gui.Placement.x(parent, openedFrom.x, width);
        y = Gui.Placement.y(parent, parent, height, 0, openedFrom.y, openedFrom.y);
    }

    onAboutToShow: place()
    onWidthChanged: if (visible) place()
    onHeightChanged: if (visible) place()
    onClosed: opener = null

    margins: Gui.Placement.edge
    overlap: 2
    topPadding: 5
    bottomPadding: 5
    implicitWidth: Math.max(background ? background.implicitWidth : 0, contentItem.implicitWidth + leftPadding
                            + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0, contentItem.implicitHeight + topPadding
                             + bottomPadding)
    delegate: Gui.MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: {
            var widest = 0;
            for (var i = 0; i < count; ++i) {
                var item = root.itemAt(i);
                if (item)
                    widest = Math.max(widest, item.implicitWidth);
            }
            return widest;
        }
        model: root.contentModel
        interactive: Window.window ? contentHeight > Window.window.height : false
        clip: true
        currentIndex: root.currentIndex
        T.ScrollIndicator.vertical: T.ScrollIndicator {}
    }

    background: Item {
        implicitWidth: 195
        implicitHeight: 25

        Rectangle {
            id: plate
            anchors.fill: parent
            radius: 5
            color: Gui.Theme.palette.themePrimaryTextColor
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.04)
            visible: false
        }

        DropShadow {
            anchors.fill: plate
            source: plate
            color: Qt.rgba(0, 0, 0, 0.07)
            horizontalOffset: 0
            verticalOffset: 5
            radius: 8
            samples: 17
        }
    }
}
