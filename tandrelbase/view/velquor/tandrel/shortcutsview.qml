import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui

// The keyboard shortcuts, one tab per kind.
FocusScope {
    id: root

    property var viewModel: null
    readonly property var filter: viewModel ? viewModel.shortcuts : null
    readonly property alias list: list

    implicitWidth: 480
    implicitHeight: 509

    Row {
        id: tabs
        x: 20
        height: 35
        spacing: 20
        Repeater {
            model: root.viewModel ? root.viewModel.shortcutModes : []
            delegate: Gui.TabLink {
                anchors.verticalCenter: parent.verticalCenter
                text: modelData
                selected: root.filter !== null && root.filter.filterMode === modelData
                onClicked: {
                    root.filter.filterMode = modelData
                    list.positionViewAtBeginning()
                }
            }
        }
    }
    Rectangle {
        id: line
        anchors.top: tabs.bottom
        width: parent.width
        height: 1
        color: Gui.Theme.palette.themeDelimiterColor
    }

    ListView {
        id: list
        anchors.top: line.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        model: root.filter
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: Gui.ScrollBar {}
        delegate: Item {
            width: list.width
            height: 52
            Gui.Label {
                x: 20
                width: 130
                anchors.verticalCenter: parent.verticalCenter
                text: object.command
                font.bold: true
                elide: Text.ElideRight
            }
            Gui.Label {
                x: 150
                width: 310
                anchors.verticalCenter: parent.verticalCenter
                text: object.description
                wrapMode: Text.WordWrap
                color: Gui.Theme.palette.themeTextSecondaryColor
            }
            Rectangle {
                anchors.bottom: parent.bottom
                x: 20
                width: parent.width - 40
                height: 1
                visible: index < list.count - 1
                color: Gui.Theme.palette.themeDelimiterColor
            }
        }
    }
}
