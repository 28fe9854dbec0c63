import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The main-window frame: an optional drawn menu bar, a tool-bar area, the
// content and a status-bar area.
Gui.Window {
    id: root

    property Item toolBar
    property Item statusBar
    property var menuBar: null
    property bool enablePlatformMenuBar: false
    default property alias data: contentArea.data
    readonly property alias contentItem: contentArea

    onToolBarChanged: {
        if (toolBar)
            toolBar.parent = toolBarArea;
    }
    onStatusBarChanged: {
        if (statusBar)
            statusBar.parent = statusBarArea;
    }

    // Menu items that name a native shortcut use it as their shortcut.
    function bindNativeShortcuts(items) {
        for (var i = 0; i < items.length; ++i) {
            var item = items[i];
            if (!item)
                continue;
            if (item.nativeShortcut !== undefined && item.shortcut !== undefined)
                item.shortcut = Qt.binding((function (menuItem) {
                    return function () {
                        return menuItem.nativeShortcut;
                    };
                })(item));
            if (item.items !== undefined)
                bindNativeShortcuts(item.items);
        }
    }

    Component.onCompleted: {
        if (!menuBar)
            return;
        bindNativeShortcuts(menuBar.menus);
        if (menuBar.__contentItem) {
            menuBar.__contentItem.parent = menuBarArea;
            menuBar.__contentItem.width = Qt.binding(function () {
                return menuBarArea.width;
            });
        }
    }

    Item {
        id: menuBarArea
        width: parent.width
        height: childrenRect.height
    }

    Item {
        id: toolBarArea
        anchors.top: menuBarArea.bottom
        width: parent.width
        height: childrenRect.height
    }

    Item {
        id: contentArea
        anchors.top: toolBarArea.bottom
        anchors.bottom: statusBarArea.top
        width: parent.width
    }

    Item {
        id: statusBarArea
        anchors.bottom: parent.bottom
        width: parent.width
        height: childrenRect.height
    }
}
