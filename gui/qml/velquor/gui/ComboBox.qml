import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui

// A combo box in the field frame. Rows show plain text.
T.ComboBox {
    id: root

    property int contentState: Gui.TextFieldStates.DefaultState
    readonly property bool errorState: contentState === Gui.TextFieldStates.ErrorState
    readonly property alias frame: frame

    width: 255
    height: 40
    implicitWidth: 255
    implicitHeight: 40
    font.pixelSize: Gui.Theme.textMetrics.pixelSize
    padding: 0
    rightPadding: 10
    hoverEnabled: true

    indicator: Image {
        x: root.width - width - root.rightPadding
        y: (root.height - height) / 2
        source: "qrc:/image/list.png"
        opacity: root.enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
    }

    contentItem: T.TextField {
        leftPadding: 10
        text: root.editable ? root.editText : elided.elidedText
        font: root.font
        color: Gui.Theme.palette.themeTextColor
        verticalAlignment: TextInput.AlignVCenter
        enabled: root.editable
        readOnly: !root.editable || root.popup.visible
        selectByMouse: root.editable
        selectionColor: Gui.Theme.palette.highlightColor
        selectedTextColor: Gui.Theme.palette.highlightedTextColor
        validator: root.validator
        opacity: root.enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

        TextMetrics {
            id: elided
            font: root.font
            text: root.displayText
            elide: Text.ElideRight
            elideWidth: root.width - root.indicator.width - 10 - 10 - root.rightPadding
        }
    }

    background: FieldFrame {
        id: frame
        innerBorderVisible: !root.activeFocus
        smallBorderVisible: root.activeFocus
        bigBorderVisible: root.activeFocus
        error: root.errorState
    }

    delegate: T.ItemDelegate {
        id: row
        width: root.width
        height: root.height
        highlighted: root.highlightedIndex === index
        hoverEnabled: true

        contentItem: Text {
            leftPadding: 10
            rightPadding: 10
            text: root.textRole ? (Array.isArray(root.model) ? modelData[root.textRole] : model[root.textRole])
                                : modelData
            textFormat: Text.PlainText
            font: root.font
            color: row.highlighted ? Gui.Theme.palette.themeTextColor : Gui.Theme.palette.themeTextSecondaryColor
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }

        background: Item {
            Rectangle {
                x: 1
                y: index === 0 ? 1 : 0
                width: parent.width - 2
                height: parent.height - (index === 0 ? 1 : 0) - (index === root.count - 1 ? 1 : 0)
                color: Gui.Theme.palette.themeListHoveredColor
                visible: row.highlighted
            }
        }
    }

    popup: Gui.AnchoredPopup {
        objectName: "comboPopup"
        opener: root
        width: root.width
        implicitHeight: Math.min(contentItem.implicitHeight, root.Window.height - topMargin - bottomMargin)
        padding: 0

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: root.popup.visible ? root.delegateModel : null
            currentIndex: root.highlightedIndex
            highlightFollowsCurrentItem: true
            highlightMoveDuration: 0
            boundsBehavior: Flickable.StopAtBounds
            T.ScrollBar.vertical: Gui.ScrollBar {}
        }

        background: Rectangle {
            color: Gui.Theme.palette.themeLightBaseColor
            radius: 2
            border.width: 1
            border.color: Gui.Theme.palette.themeDelimiterColor
        }
    }
}
