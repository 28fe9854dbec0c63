import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A white panel with a large title and a line under it.
Rectangle {
    id: root

    property string title
    default property alias contents: body.data

    implicitHeight: header.height + body.childrenRect.height + 15 + 25
    color: Gui.Theme.palette.themeLightBaseColor
    border.width: 1
    border.color: Gui.Theme.palette.themeBorderColor
    radius: 4

    Item {
        id: header
        y: 1
        width: parent.width
        height: 60

        Text {
            x: 25
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 50
            text: root.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Gui.Theme.palette.themeTextColor
            font.pixelSize: 26
            font.bold: true
            font.letterSpacing: 0.6
        }

        Rectangle {
            anchors.bottom: parent.bottom
            x: 25
            width: parent.width - 50
            height: 1
            color: Gui.Theme.palette.themeBorderColor
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 18
        anchors.left: parent.left
        anchors.leftMargin: 25
        anchors.right: parent.right
        anchors.rightMargin: 25
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 25
    }
}
