import QtQuick 2.15
import velquor.gui 1.1 as Gui

// One row of a location list.
Item {
    id: root

    property var viewModel: null
    property var selectionLogic: null
    property bool selected: false
    readonly property int row: typeof index !== "undefined" ? index : -1

    signal clicked(var mouse)

    function refreshSelected() {
        var model = selectionLogic ? selectionLogic.selectionModel : null
        selected = model !== null && model !== undefined && row >= 0 && model.isSelected(selectionLogic.modelIndex(row))
    }

    implicitWidth: 345
    implicitHeight: 50
    Component.onCompleted: refreshSelected()

    Connections {
        target: root.selectionLogic ? root.selectionLogic.selectionModel : null
        ignoreUnknownSignals: true
        function onSelectionChanged() { root.refreshSelected() }
    }

    Rectangle {
        anchors.fill: parent
        color: area.containsMouse ? Gui.Theme.palette.themeListHoveredColor : "transparent"
    }
    Column {
        anchors.left: parent.left
        anchors.leftMargin: 15
        anchors.right: radio.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        Gui.Label {
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.weight: Font.Medium
            text: root.viewModel ? root.viewModel.title : ""
        }
        Gui.Label {
            width: parent.width
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themeTextSecondaryColor
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            text: !root.viewModel ? "" : root.viewModel.description.trim().length > 0 ? root.viewModel.description.trim()
                                                                                       : root.viewModel.title
        }
    }
    Gui.RadioButton {
        id: radio
        borderColor: Gui.Theme.palette.themeBorderColor
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.verticalCenter: parent.verticalCenter
        visible: root.selected || area.containsMouse
        checked: root.selected
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: {
            root.clicked(mouse)
            if (root.selectionLogic)
                root.selectionLogic.processItemClick(mouse, root.row)
        }
    }
}
