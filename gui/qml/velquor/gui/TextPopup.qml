import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A title, a description and an optional button, for a pop-up's content.
Column {
    id: root

    property string title
    property string description
    property bool buttonVisible: false
    property string buttonText

    signal clicked

    width: 220

    Text {
        width: parent.width
        text: root.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Gui.Theme.palette.themeTextColor
        font.pixelSize: Gui.Theme.textMetrics.pixelSize
        font.letterSpacing: 0.5
    }

    Item {
        width: 1
        height: 10
    }

    Text {
        width: parent.width
        text: root.description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        lineHeight: 1.2
        color: Gui.Theme.palette.themeTextSecondaryColor
        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
    }

    Item {
        width: 1
        height: 20
        visible: root.buttonVisible
    }

    Gui.TextButton {
        visible: root.buttonVisible
        text: root.buttonText
        color: Gui.Theme.palette.themePrimaryColor
        hoveredColor: Gui.Theme.palette.themePrimaryPressedColor
        pressedColor: Gui.Theme.palette.themePrimaryPressedColor
        font.letterSpacing: 0.8
        onClicked: root.clicked()
    }
}
