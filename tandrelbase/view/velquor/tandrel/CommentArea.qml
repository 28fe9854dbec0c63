import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A comment editor with its emoji and template toggles and a delete or add
// button in the free band below the text.
Gui.TextArea {
    id: root

    property alias emojiButton: emojiButton
    property bool deleteEnabled: true
    property bool plusOrDeleteVisible: true
    property bool templateButtonVisible: false
    property bool inTemplates: false

    signal plusOrDeleteClicked
    signal emojiOpenRequested

    width: 315
    height: 95
    bottomPadding: 35
    placeholderText: qsTr("Write a comment...")

    Row {
        x: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        spacing: 4
        Gui.CheckableIconButton {
            id: emojiButton
            objectName: "emojiButton"
            width: 25
            height: 25
            iconSourceDefault: "qrc:/image/emoji.png"
            onSelectedChanged: {
                if (selected)
                    root.emojiOpenRequested()
                else
                    root.textArea.forceActiveFocus()
            }
        }
        Gui.CheckableIconButton {
            objectName: "templateButton"
            width: 25
            height: 25
            visible: root.templateButtonVisible
            iconSourceDefault: "qrc:/image/template.png"
            iconSourceSelected: "qrc:/image/template-fill.png"
            selected: root.inTemplates
            enabled: !selected
            onClicked: {
                root.inTemplates = true
                selected = Qt.binding(function () { return root.inTemplates })
            }
        }
    }

    Gui.IconButton {
        objectName: "plusOrDelete"
        visible: root.plusOrDeleteVisible
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        iconSource: root.deleteEnabled ? "qrc:/image/close-small.png" : "qrc:/image/plus-small.png"
        onClicked: {
            root.textArea.forceActiveFocus()
            root.plusOrDeleteClicked()
        }
    }
}
