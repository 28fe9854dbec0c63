pragma Singleton
import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm

// The confirmation dialog the views fill and open. openDialog() takes the
// properties set since the last opening and resets them, so every caller
// sets what it needs each time.
Item {
    id: root

    property string title
    property string text
    property string iconSource
    property bool showCheckbox: false
    property string checkboxLabel: qsTr("Do not ask again")
    property var buttons: []
    property int iconType: Mvvm.Dialog.InformationIcon
    property bool closable: true
    readonly property bool opened: popup.opened
    readonly property alias popup: popup

    function resetProperties() {
        title = ""
        text = ""
        iconSource = ""
        showCheckbox = false
        checkboxLabel = qsTr("Do not ask again")
        buttons = []
        iconType = Mvvm.Dialog.InformationIcon
        closable = true
    }

    function openDialog() {
        // Escape is handled by the dialog itself (it answers with the cancel
        // button), so the popup only closes on a press outside.
        popup.closePolicy = closable ? Popup.CloseOnPressOutside : Popup.NoAutoClose
        popup.shownTitle = title
        popup.shownText = text
        popup.shownIcon = iconSource.length > 0 ? iconSource
                                                : iconType === Mvvm.Dialog.NoIcon ? "" : "qrc:/image/tandrel.png"
        popup.shownCheckbox = showCheckbox
        popup.shownCheckboxLabel = checkboxLabel
        popup.shownClosable = closable
        popup.shownButtons = buttons
        checkbox.checked = false
        resetProperties()
        popup.open()
    }

    Popup {
        id: popup
        objectName: "messageDialog"

        property string shownTitle
        property string shownText
        property string shownIcon
        property bool shownCheckbox: false
        property string shownCheckboxLabel
        property bool shownClosable: true
        property var shownButtons: []
        // The filled button, which Enter presses: the first accepting one,
        // or where the question offers only a destructive answer, the safe
        // way out (the cancelling one).
        readonly property int mainIndex: {
            var cancel = -1
            for (var i = 0; i < shownButtons.length; ++i) {
                if (shownButtons[i].role === Mvvm.Dialog.AcceptButton)
                    return i
                if (cancel < 0 && shownButtons[i].role === Mvvm.Dialog.RejectButton)
                    cancel = i
            }
            return cancel
        }

        parent: root.parent ? root.parent : null
        modal: true
        focus: true
        anchors.centerIn: parent
        width: Math.max(480, buttonRow.implicitWidth + 40)
        height: Math.max(175, body.implicitHeight + 40)
        padding: 20

        background: Rectangle {
            radius: 4
            color: Gui.Theme.palette.themeLightBaseColor
        }

        Item {
            id: body
            anchors.fill: parent
            focus: true

            // Enter answers with the main button, Escape with the
            // cancelling one, or closes when allowed.
            Keys.onPressed: {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    event.accepted = true
                    if (popup.mainIndex >= 0)
                        popup.press(popup.mainIndex)
                } else if (event.key === Qt.Key_Escape) {
                    event.accepted = true
                    popup.pressRole(Mvvm.Dialog.RejectButton, popup.shownClosable)
                }
            }
            implicitHeight: Math.max(iconImage.visible ? 50 : 0, texts.implicitHeight) + 20 + buttonRow.height

            Image {
                id: iconImage
                objectName: "dialogIcon"
                width: 50
                height: 50
                source: popup.shownIcon
                visible: source != ""
            }
            Column {
                id: texts
                anchors.left: iconImage.visible ? iconImage.right : parent.left
                anchors.leftMargin: iconImage.visible ? 15 : 0
                anchors.right: parent.right
                anchors.rightMargin: 25
                spacing: 8
                Gui.Label {
                    objectName: "title"
                    width: parent.width
                    text: popup.shownTitle
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Gui.Label {
                    objectName: "text"
                    width: parent.width
                    text: popup.shownText
                    visible: text.length > 0
                    wrapMode: Text.Wrap
                    color: Gui.Theme.palette.themeTextSecondaryColor
                }
                Row {
                    objectName: "checkboxRow"
                    visible: popup.shownCheckbox
                    spacing: 8
                    Gui.CheckBox { id: checkbox }
                    Gui.Label {
                        objectName: "checkboxLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: popup.shownCheckboxLabel
                    }
                }
            }
            Gui.IconButton {
                objectName: "closeButton"
                anchors.right: parent.right
                visible: popup.shownClosable
                iconSource: "qrc:/image/close.png"
                onClicked: popup.close()
            }
            Row {
                id: buttonRow
                objectName: "buttons"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                spacing: 10
                layoutDirection: Base.Platform.isMac() ? Qt.RightToLeft : Qt.LeftToRight
                // The model hands each entry over as a copy without its
                // callback: a button answers by its position in the list.
                Repeater {
                    objectName: "buttonRepeater"
                    model: popup.shownButtons.length
                    delegate: Loader {
                        readonly property int entryIndex: index
                        readonly property var entry: popup.shownButtons[index]
                        sourceComponent: entryIndex === popup.mainIndex ? primary : shadow
                    }
                }
            }
        }

        // The first button of that role; without one, closes when `orClose`.
        function pressRole(role, orClose) {
            for (var i = 0; i < shownButtons.length; ++i) {
                if (shownButtons[i].role === role) {
                    press(i)
                    return
                }
            }
            if (orClose)
                close()
        }

        function press(index) {
            var entry = shownButtons[index]
            var callback = entry ? entry.callback : undefined
            var withCheckbox = shownCheckbox
            var state = checkbox.checked
            close()
            if (typeof callback === "function") {
                if (withCheckbox)
                    callback(state)
                else
                    callback()
            }
        }

        Component {
            id: primary
            Gui.PrimaryButton {
                objectName: "dialogButton"
                width: Math.max(215, implicitWidth)
                text: parent.entry.text
                onClicked: popup.press(parent.entryIndex)
            }
        }
        Component {
            id: shadow
            Gui.ShadowButton {
                objectName: "dialogButton"
                width: Math.max(215, implicitWidth)
                text: parent.entry.text
                onClicked: popup.press(parent.entryIndex)
            }
        }
    }
}
