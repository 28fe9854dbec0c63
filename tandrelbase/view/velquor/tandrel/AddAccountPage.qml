import QtQuick 2.15
import velquor.gui 1.1 as Gui

// One page of the add-account form: icon, title, text, then its controls.
FocusScope {
    id: page
    property url icon: "qrc:/image/tandrel.png"
    property string title
    property string description
    default property alias controls: controlColumn.data
    property real minimumHeight: 488
    implicitHeight: Math.max(minimumHeight, content.y + content.implicitHeight + 40)
    Column {
        id: content
        y: 50
        x: 60
        width: parent.width - 120
        spacing: 15
        Image {
        id: pageIcon
            anchors.horizontalCenter: parent.horizontalCenter
            width: 50
            height: 50
            source: page.icon
        }
        Gui.Label {
            id: pageTitle
            objectName: "pageTitle"
            text: page.title
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: Gui.Theme.textMetrics.titlePixelSize
        }
        Gui.Label {
            id: pageText
            text: page.description
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            color: Gui.Theme.palette.themeTextSecondaryColor
        }
        Column {
            id: controlColumn
            width: parent.width
            spacing: 10
        }
    }
}
