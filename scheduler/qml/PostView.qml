import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A post of the schedule: thumbnail, time, place and caption.
PublicationView {
    id: root

    width: 220
    height: 70
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

    // A soft edge under a cell in its normal state (no shader effects: the
    // software renderer draws none).
    Rectangle {
        anchors.fill: background
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: background.radius
        color: "#1a000000"
        visible: !root.errorState && !root.postedState && !root.expiredState
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 4
        color: root.expiredState ? Gui.Theme.palette.themeSecondBorderColor : Gui.Theme.palette.themeLightBaseColor
        border.width: root.errorState ? 4 : 0
        border.color: Gui.Theme.palette.themeOrangeColor
    }

    Item {
        id: thumbnailArea
        x: 4
        y: 4
        width: parent.height - 8
        height: width
        clip: true
        Rectangle {
            anchors.fill: parent
            color: Gui.Theme.palette.themeMutedBaseColor
            opacity: thumbnail.status === Image.Ready ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
        Image {
            id: thumbnail
            objectName: "thumbnail"
            anchors.fill: parent
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            cache: false
            sourceSize.width: width * 2
            source: root.viewModel ? root.viewModel.thumbnail : ""
        }
        Gui.Spinner {
            anchors.centerIn: parent
            visible: root.inProgress
            running: visible
        }
    }

    Column {
        anchors.left: thumbnailArea.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.rightMargin: 26
        y: 6
        spacing: 1
        Gui.Label {
            objectName: "timeText"
            font.weight: Font.Medium
            text: root.timeText
        }
        Gui.Label {
            objectName: "placeText"
            width: parent.width
            visible: text !== ""
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themeTextSecondaryColor
            text: root.viewModel && root.viewModel.location ? root.viewModel.location : ""
        }
        Gui.Label {
            objectName: "captionText"
            width: parent.width
            height: Math.min(implicitHeight, root.height - y - 8)
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            maximumLineCount: 2
            textFormat: Text.PlainText
            text: root.viewModel && root.viewModel.caption ? root.viewModel.caption.replace("\n", " ") : ""
        }
    }

    Gui.ColoredImage {
        objectName: "stateIcon"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 16
        height: 16
        fillMode: Image.PreserveAspectFit
        visible: root.errorState || root.expiredState || root.postedState
        source: root.errorState ? "qrc:/image/error.png"
              : root.expiredState ? "qrc:/image/expired.png" : "qrc:/image/checkmark-small.png"
        color: root.errorState ? Gui.Theme.palette.themeOrangeColor
             : root.postedState ? Gui.Theme.palette.themePrimaryColor : "transparent"
    }
}
