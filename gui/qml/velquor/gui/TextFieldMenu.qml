import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop

// The first edit menu: a stock desktop menu.
Desktop.Menu {
    id: menu

    property var textField: null
    readonly property bool hasField: textField !== null && textField !== undefined
    readonly property bool hasSelection: hasField && textField.selectedText !== ""

    Desktop.MenuItem {
        text: qsTr("Undo")
        enabled: menu.hasField && menu.textField.canUndo
        onTriggered: menu.textField.undo()
    }
    Desktop.MenuItem {
        text: qsTr("Redo")
        enabled: menu.hasField && menu.textField.canRedo
        onTriggered: menu.textField.redo()
    }
    Desktop.MenuSeparator {}
    Desktop.MenuItem {
        text: qsTr("Cut")
        enabled: menu.hasSelection && !menu.textField.readOnly
        onTriggered: menu.textField.cut()
    }
    Desktop.MenuItem {
        text: qsTr("Copy")
        enabled: menu.hasSelection
        onTriggered: menu.textField.copy()
    }
    Desktop.MenuItem {
        text: qsTr("Paste")
        enabled: menu.hasField && menu.textField.canPaste
        onTriggered: menu.textField.paste()
    }
    Desktop.MenuSeparator {}
    Desktop.MenuItem {
        text: qsTr("Select All")
        onTriggered: {
            if (menu.hasField)
                menu.textField.selectAll();
        }
    }
}
