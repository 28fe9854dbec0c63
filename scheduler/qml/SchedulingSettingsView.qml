import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The scheduling preference: what the queue does when a post is delayed.
Item {
    id: root

    property var viewModel: null
    readonly property string emptyStr: viewModel && viewModel.translator ? viewModel.translator.emptyStr : ""

    implicitHeight: column.y + column.height + 20

    Column {
        id: column
        x: 30
        y: 20
        width: root.width - 60
        spacing: 10

        Item {
            width: column.width
            height: Math.max(25, priorityBox.height)
            Gui.Label {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Priority") + root.emptyStr
                color: Gui.Theme.palette.themeTextColor
            }
            Gui.ComboBox {
                id: priorityBox
                objectName: "priorityBox"
                anchors.right: parent.right
                width: 178
                model: root.viewModel ? root.viewModel.priorityList.list : []
                currentIndex: root.viewModel ? root.viewModel.priorityList.index : -1
                onActivated: {
                    if (index > -1)
                        root.viewModel.priorityList.index = index
                }
            }
        }
        Gui.Label {
            width: column.width
            wrapMode: Text.WordWrap
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            color: Gui.Theme.palette.themeTextSecondaryColor
            text: qsTr("If one of the posts is delayed, selecting the first option will pause the rest of the queue. ")
                  + qsTr("Selecting the second one will cancel the delayed post and continue publishing others.")
                  + root.emptyStr
        }
    }
}
