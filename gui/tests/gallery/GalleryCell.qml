import QtQuick 2.15
import velquor.gui 1.1 as Gui

// One control of the gallery with its name; the gallery program hovers,
// presses and disables the first child of "content".
Rectangle {
    id: cell

    property string title
    property int page: 0
    property bool stateless: false
    readonly property Item control: content.children.length > 0 ? content.children[0] : null
    default property alias contents: content.data

    objectName: "cell"
    visible: page === gallery.page
    width: Math.max(titleText.implicitWidth, content.childrenRect.width) + 24
    height: titleText.height + content.childrenRect.height + 28
    color: gallery.cellColor
    border.width: 1
    border.color: "#d0d0d0"

    Text {
        id: titleText
        x: 12
        y: 6
        text: cell.title
        font.pixelSize: 11
        color: "#808080"
    }

    Item {
        id: content
        x: 12
        y: titleText.y + titleText.height + 8
        width: childrenRect.width
        height: childrenRect.height
    }
}
