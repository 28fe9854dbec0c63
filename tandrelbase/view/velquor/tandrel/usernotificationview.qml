import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui
import velquor.notification 1.0 as Notification

// One in-app notification card. Its texts are plain text: feed messages
// come from the network.
Rectangle {
    id: root
    objectName: "notification"

    property var viewModel: null
    readonly property alias titleText: title.text
    readonly property alias descriptionText: description.text
    readonly property alias actionButton: actionButton

    implicitWidth: 345
    implicitHeight: Math.max(content.implicitHeight + 30, 60)
    radius: 4
    color: Gui.Theme.palette.themeLightBaseColor
    border.color: Gui.Theme.palette.themeBorderColor

    function iconFor(type) {
        switch (type) {
        case Notification.NotificationType.Web: return "qrc:/image/notification.svg"
        case Notification.NotificationType.Done: return "qrc:/image/done.svg"
        default: return "qrc:/image/attention.svg"
        }
    }
    function tintFor(type) {
        switch (type) {
        case Notification.NotificationType.Error: return Gui.Theme.palette.themeOrangeColor
        case Notification.NotificationType.Web: return "transparent"
        default: return Gui.Theme.palette.themePrimaryColor
        }
    }

    // Copied once: the card keeps its texts while it fades out.
    onViewModelChanged: {
        if (!viewModel)
            return
        title.text = viewModel.title
        description.text = viewModel.description
        actionButton.text = viewModel.action ? viewModel.actionText : ""
    }

    // Nothing behind the card reacts to its clicks and wheel turns.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    Gui.ColoredImage {
        id: icon
        x: 15
        y: 15
        width: 20
        height: 20
        sourceSize: Qt.size(20, 20)
        source: root.viewModel ? root.iconFor(root.viewModel.type) : ""
        color: root.viewModel ? root.tintFor(root.viewModel.type) : "transparent"
    }

    Column {
        id: content
        x: 45
        y: 15
        width: parent.width - 45 - 40
        spacing: 8

        Gui.Label {
            id: title
            width: 220
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.bold: true
        }
        Flickable {
            id: descriptionArea
            width: parent.width
            height: Math.min(description.implicitHeight, 150)
            contentHeight: description.implicitHeight
            clip: true
            interactive: contentHeight > height
            visible: description.text.length > 0
            ScrollBar.vertical: Gui.ScrollBar {}
            Gui.Label {
                id: description
                width: descriptionArea.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Gui.Theme.palette.themeTextSecondaryColor
            }
        }
        Gui.ShadowButton {
            id: actionButton
            objectName: "action"
            visible: root.viewModel !== null && root.viewModel.action !== null
            onClicked: if (root.viewModel && root.viewModel.action) root.viewModel.action.trigger()
        }
    }

    Gui.IconButton {
        objectName: "close"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 15
        iconSource: "qrc:/image/close-small.png"
        tooltipText: qsTr("Close")
        onClicked: if (root.viewModel) root.viewModel.close()
    }
}
