import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui

// The templates beside a post's caption (its opener): pick one, add the
// caption as one, or open the editor.
Gui.AnchoredPopup {
    id: root
    objectName: "templatesPopup"

    property var viewModel: null
    property string newCaptionText
    property var windowTooltip: null
    readonly property alias list: list

    signal templatePicked(string text)
    signal editClicked

    width: 385
    height: Math.min(270, header.height + list.contentHeight + 20)
    padding: 10
    background: Rectangle {
        radius: 4
        color: Gui.Theme.palette.themeLightBaseColor
        border.color: Gui.Theme.palette.themeBorderColor
    }

    onVisibleChanged: if (visible) list.positionViewAtBeginning()

    Item {
        id: header
        width: parent.width
        height: 30

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Gui.Label {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Templates")
                color: Gui.Theme.palette.themeTextColor
                font.bold: true
            }
            Gui.NumberBadge {
                objectName: "countBadge"
                anchors.verticalCenter: parent.verticalCenter
                visible: list.count > 0
                number: list.count
            }
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Gui.IconButton {
                objectName: "addButton"
                iconSource: "qrc:/image/add-template.png"
                tooltipText: qsTr("Add template")
                enabled: root.newCaptionText.length > 0
                opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                onClicked: root.viewModel.addCaption(root.newCaptionText)
            }
            Gui.IconButton {
                objectName: "editButton"
                iconSource: "qrc:/image/edit-template.png"
                tooltipText: qsTr("Edit templates")
                enabled: list.count > 0
                opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                onClicked: {
                    root.editClicked()
                    root.close()
                }
            }
        }
    }

    ListView {
        id: list
        objectName: "templateList"
        anchors.top: header.bottom
        anchors.topMargin: 5
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 5
        model: root.viewModel ? root.viewModel.captionTemplates : null
        Controls.ScrollBar.vertical: Gui.ScrollBar {}
        delegate: Rectangle {
            width: list.width
            height: 52
            radius: 4
            color: cardArea.containsMouse ? Gui.Theme.palette.themeListHoveredColor
                                          : Gui.Theme.palette.themeMutedBaseColor
            Gui.Label {
                anchors.fill: parent
                anchors.margins: 8
                text: model.object.text
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Gui.Theme.palette.themeTextColor
            }
            MouseArea {
                id: cardArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    root.templatePicked(model.object.text)
                    root.viewModel.updateCaption(index)
                }
            }
        }
    }
}
