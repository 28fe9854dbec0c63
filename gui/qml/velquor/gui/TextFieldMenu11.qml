import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The edit menu of a text field or area.
Gui.Menu {
    id: menu
    objectName: "textMenu"

    property var textField: null
    readonly property bool hasField: textField !== null && textField !== undefined
    readonly property bool hasSelection: hasField && textField.selectedText !== ""

    function refocus() {
        if (hasField)
            textField.forceActiveFocus();
    }

    Gui.MenuItem {
        text: qsTr("Undo")
        enabled: menu.hasField && menu.textField.canUndo
        onTriggered: {
            menu.textField.undo();
            menu.refocus();
        }
    }
    Gui.MenuItem {
        text: qsTr("Redo")
        enabled: menu.hasField && menu.textField.canRedo
        onTriggered: {
            menu.textField.redo();
            menu.refocus();
        }
    }
    Gui.MenuSeparator {}
    Gui.MenuItem {
        text: qsTr("Cut")
        enabled: menu.hasSelection && !menu.textField.readOnly
        onTriggered: {
            menu.textField.cut();
            menu.refocus();
        }
    }
    Gui.MenuItem {
        text: qsTr("Copy")
        enabled: menu.hasSelection
        onTriggered: {
            menu.textField.copy();
            menu.refocus();
        }
    }
    Gui.MenuItem {
        text: qsTr("Paste")
        enabled: menu.hasField && menu.textField.canPaste
        onTriggered: {
            menu.textField.paste();
            menu.refocus();
        }
    }
    Gui.MenuSeparator {}
    Gui.MenuItem {
        text: qsTr("Select All")
        onTriggered: {
            menu.refocus();
            if (menu.hasField)
                Qt.callLater(menu.textField.selectAll);
        }
    }
}
