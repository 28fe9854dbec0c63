import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A line between groups of menu items.
T.MenuSeparator {
    id: root

    width: ListView.view ? ListView.view.width : implicitWidth
    height: visible ? implicitHeight : 0
    padding: 1
    topPadding: 3
    bottomPadding: 3
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding

    contentItem: Rectangle {
        implicitWidth: 195
        implicitHeight: 1
        color: Gui.Theme.palette.themeDelimiterColor
    }
}
