import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui

// The templates editor: change, delete or restore templates, then save.
Rectangle {
    id: root

    property var viewModel: null
    property int editedRow: -1
    readonly property alias list: list

    signal popRequested
    signal closeRequested

    width: 400
    height: 600
    color: Gui.Theme.palette.themeLightBaseColor

    Component.onDestruction: if (viewModel) viewModel.rejectChanges()

    Row {
        id: title
        x: 20
        y: 20
        spacing: 10
        Gui.IconButton {
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/image/back-arrow.png"
            onClicked: root.popRequested()
        }
        Gui.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Edit Templates")
            font.pixelSize: Gui.Theme.textMetrics.largePixelSize
            color: Gui.Theme.palette.themeTextColor
        }
    }

    ListView {
        id: list
        objectName: "editorList"
        anchors.top: title.bottom
        anchors.topMargin: 20
        anchors.bottom: buttons.top
        anchors.bottomMargin: 20
        x: 20
        width: parent.width - 40
        clip: true
        spacing: 10
        model: root.viewModel ? root.viewModel.captionTemplates : null
        Controls.ScrollBar.vertical: Gui.ScrollBar {}
        delegate: Rectangle {
            id: row
            readonly property var caption: model.object
            readonly property bool editing: root.editedRow === index && !caption.deleted
            width: list.width
            height: editing ? 135 : 52
            radius: 4
            color: Gui.Theme.palette.themeMutedBaseColor

            Gui.Label {
                anchors.fill: parent
                anchors.margins: 8
                visible: !row.editing && !row.caption.deleted
                text: row.caption.text
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Gui.Theme.palette.themeTextColor
            }
            MouseArea {
                anchors.fill: parent
                visible: !row.editing && !row.caption.deleted
                cursorShape: Qt.PointingHandCursor
                onClicked: root.editedRow = index
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 8
                spacing: 12
                visible: row.caption.deleted
                Gui.Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Deleted")
                    color: Gui.Theme.palette.themeRedColor
                }
                Gui.TextButton {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Undo")
                    onClicked: row.caption.deleted = false
                }
            }
            Item {
                anchors.fill: parent
                anchors.margins: 8
                visible: row.editing
                TextEdit {
                    id: editor
                    anchors.left: parent.left
                    anchors.right: tools.left
                    anchors.rightMargin: 8
                    height: parent.height
                    wrapMode: TextEdit.Wrap
                    text: row.caption.text
                    color: Gui.Theme.palette.themeTextColor
                    onTextChanged: if (row.editing) row.caption.text = text
                    onActiveFocusChanged: if (!activeFocus && text.length > 0 && root.editedRow === index)
                                              root.editedRow = -1
                }
                Gui.Label {
                    anchors.bottom: parent.bottom
                    visible: editor.text.length === 0
                    text: qsTr("Empty caption")
                    color: Gui.Theme.palette.themeRedColor
                }
                Column {
                    id: tools
                    anchors.right: parent.right
                    spacing: 8
                    Gui.IconButton {
                        iconSource: "qrc:/image/trash_20x20.png"
                        tooltipText: qsTr("Delete")
                        onClicked: {
                            row.caption.deleted = true
                            root.editedRow = -1
                        }
                    }
                }
            }
        }
    }

    Row {
        id: buttons
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        Gui.ShadowButton {
            text: qsTr("Back")
            onClicked: root.popRequested()
        }
        Gui.PrimaryButton {
            objectName: "saveButton"
            text: qsTr("Save")
            enabled: root.viewModel ? root.viewModel.saveAvailable : false
            opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
            onClicked: {
                root.viewModel.save()
                root.popRequested()
            }
        }
    }
}
