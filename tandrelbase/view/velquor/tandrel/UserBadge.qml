import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A small pill: its icon when that loads, else its text.
Rectangle {
    id: root

    property alias icon: image.source
    property alias iconColor: image.color
    property string text
    readonly property bool showsIcon: image.status === Image.Ready

    implicitWidth: showsIcon ? 20 : label.implicitWidth + 8
    implicitHeight: 20
    radius: height / 2
    border.width: 1
    border.color: Gui.Theme.palette.themeBorderColor
    color: "transparent"

    Gui.ColoredImage {
        id: image
        anchors.centerIn: parent
        visible: root.showsIcon
        color: "transparent"
    }
    Gui.Label {
        id: label
        anchors.centerIn: parent
        visible: !root.showsIcon
        text: root.text
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
    }
}
