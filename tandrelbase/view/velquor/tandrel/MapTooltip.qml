import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui

// A place's name and address beside a pin on the map.
Popup {
    id: root

    property string title
    property string description

    function show(item, newTitle, newDescription) {
        title = newTitle
        description = newDescription && newDescription.length > 0 ? newDescription : newTitle
        var at = item.mapToItem(parent, 0, 0)
        x = at.x + (item.width - width) / 2
        y = at.y + item.height + 5
        if (parent && y + height > parent.height)
            y = at.y - height - 5
        open()
    }

    width: Math.min(300, Math.max(190, Math.max(titleLabel.implicitWidth, descriptionLabel.implicitWidth) + 20))
    height: 40
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    enter: Transition {
        SequentialAnimation {
            PropertyAction { property: "opacity"; value: 0 }
            PauseAnimation { duration: 500 }
            NumberAnimation { property: "opacity"; to: 1; duration: 100 }
        }
    }
    background: Rectangle {
        radius: 4
        color: Gui.Theme.palette.themeLightBaseColor
        border.color: Gui.Theme.palette.themeBorderColor
    }
    contentItem: Column {
        topPadding: 4
        leftPadding: 10
        rightPadding: 10
        Gui.Label {
            id: titleLabel
            width: root.width - 20
            text: root.title
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Gui.Label {
            id: descriptionLabel
            width: root.width - 20
            text: root.description
            elide: Text.ElideRight
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themeTextSecondaryColor
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
        }
    }
}
