import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// One row of a comment-template list.
Item {
    id: root

    property string text
    property bool deleted: false
    property bool editMode: false
    property bool templateButtonVisible: false
    property bool inTemplates: false
    property bool selected: false
    property var selectionLogic: null
    property var windowTooltip: null
    readonly property int row: typeof index !== "undefined" ? index : -1

    signal clicked(var mouse)

    function refreshSelected() {
        var model = selectionLogic ? selectionLogic.selectionModel : null
        selected = model !== null && model !== undefined && row >= 0 && model.isSelected(selectionLogic.modelIndex(row))
    }

    implicitWidth: 315
    implicitHeight: 40
    Component.onCompleted: refreshSelected()

    Connections {
        target: root.selectionLogic ? root.selectionLogic.selectionModel : null
        ignoreUnknownSignals: true
        function onSelectionChanged() { root.refreshSelected() }
    }

    Rectangle {
        anchors.fill: parent
        color: hover.containsMouse ? Gui.Theme.palette.themeListHoveredColor : "transparent"
    }

    Gui.RadioButton {
        id: radio
        borderColor: Gui.Theme.palette.themeBorderColor
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: !root.editMode && (root.selected || hover.containsMouse)
        checked: root.selected
    }

    Gui.Label {
        id: label
        objectName: "label"
        anchors.left: parent.left
        anchors.leftMargin: 36
        anchors.right: buttons.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        text: root.deleted ? qsTr("Deleted") : Base.Transform.escapeEmoji(root.text.replace(/\n/g, " "))
        textFormat: Text.PlainText
        color: root.deleted ? Gui.Theme.palette.themeRedColor : Gui.Theme.palette.themeTextColor
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        onEntered: if (label.truncated && root.windowTooltip) root.windowTooltip.showTooltip(root.text, label)
        onExited: if (root.windowTooltip) root.windowTooltip.hideTooltip()
        onClicked: {
            root.clicked(mouse)
            if (!root.editMode && root.selectionLogic)
                root.selectionLogic.processItemClick(mouse, root.row)
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Gui.CheckableIconButton {
            visible: root.templateButtonVisible && !root.editMode
            width: 25
            height: 25
            iconSourceDefault: "qrc:/image/template.png"
            iconSourceSelected: "qrc:/image/template-fill.png"
            selected: root.inTemplates
            onClicked: {
                if (!root.deleted)
                    root.inTemplates = !root.inTemplates
                selected = Qt.binding(function () { return root.inTemplates })
            }
        }
        Gui.IconButton {
            objectName: "delete"
            visible: root.editMode && !root.deleted
            iconSource: "qrc:/image/close-small.png"
            onClicked: root.deleted = true
        }
        Gui.TextButton {
            objectName: "undo"
            visible: root.editMode && root.deleted
            text: qsTr("Undo")
            onClicked: root.deleted = false
        }
    }
}
