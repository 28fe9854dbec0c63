import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A collapsible proxy editor. The password is masked until the user reveals
// it; a port outside 1 to 65535 is shown in error and not saved.
FocusScope {
    id: root

    property var viewModel: null
    property Component header: null
    property bool opened: true
    property string descritpion
    property string cancelButtonText
    readonly property alias portField: portField
    readonly property alias passwordField: passwordField
    readonly property alias hostField: hostField
    // Where the keys go when the form opens: its first text field.
    readonly property Item firstField: hostField
    // Five digits can be typed; what no port can be is said, never cut.
    readonly property bool portValid: portField.text.length === 0 || Number(portField.text) <= 65535

    signal cancelRequested
    signal saveRequested

    function cancel() { if (viewModel) cancelRequested() }
    function save() { if (viewModel && portValid) saveRequested() }

    implicitWidth: 420
    implicitHeight: 40 + body.height
    clip: true

    // A caption and its 210-wide control.
    component Row40: Item {
        property alias label: caption.text
        default property alias control: slot.data
        width: parent ? parent.width : 0
        height: 40
        Gui.Label {
            id: caption
            objectName: "rowCaption"
            anchors.verticalCenter: parent.verticalCenter
            color: Gui.Theme.palette.themeTextSecondaryColor
        }
        Item {
            id: slot
            anchors.right: parent.right
            // Room for a focused field's outer border inside the clipped form.
            anchors.rightMargin: 3
            width: 210
            height: 40
        }
    }

    Keys.onEscapePressed: cancel()
    Keys.onReturnPressed: save()
    Keys.onEnterPressed: save()

    Loader {
        id: headerLoader
        width: parent.width
        height: 40
        sourceComponent: root.header
    }

    Item {
        id: body
        anchors.top: headerLoader.bottom
        width: parent.width
        height: root.opened ? form.implicitHeight + 20 : 0
        visible: height > 0
        Behavior on height { NumberAnimation { duration: 100 } }

        Column {
            id: form
            objectName: "proxyForm"
            y: 10
            width: parent.width
            spacing: 10

            Row40 {
                label: qsTr("Proxy Type")
                Gui.ComboBox {
                    id: typeBox
                    objectName: "proxyType"
                    anchors.fill: parent
                    model: root.viewModel && root.viewModel.proxyTypeList ? root.viewModel.proxyTypeList.list : []
                    currentIndex: root.viewModel && root.viewModel.proxyTypeList ? root.viewModel.proxyTypeList.index : -1
                    onActivated: if (root.viewModel) root.viewModel.proxyTypeList.index = index
                }
            }
            Row40 {
                label: qsTr("Host")
                Gui.TextField {
                    id: hostField
                    objectName: "host"
                    anchors.fill: parent
                    text: root.viewModel ? root.viewModel.host : ""
                    onTextEdited: if (root.viewModel) root.viewModel.host = text
                }
            }
            Row40 {
                label: qsTr("Port")
                Gui.TextField {
                    id: portField
                    objectName: "port"
                    anchors.fill: parent
                    validator: RegularExpressionValidator { regularExpression: /([1-9][0-9]{0,4})?/ }
                    errorStateTooltip: qsTr("A port is a number from 1 to 65535.")
                    contentState: root.portValid ? Gui.TextFieldStates.DefaultState : Gui.TextFieldStates.ErrorState
                    // The form keeps the port as text; an emptied field empties it.
                    text: root.viewModel ? root.viewModel.port : ""
                    onTextEdited: if (root.viewModel) root.viewModel.port = text
                }
            }
            // Under the field, clear of its caption on the narrowest form.
            Gui.FieldMessage {
                objectName: "portMessage"
                x: parent.width - width - 3
                width: 210
                text: root.portValid ? "" : portField.errorStateTooltip
            }
            Row40 {
                label: qsTr("Login")
                Gui.TextField {
                    objectName: "login"
                    anchors.fill: parent
                    text: root.viewModel ? root.viewModel.login : ""
                    onTextEdited: if (root.viewModel) root.viewModel.login = text
                }
            }
            Row40 {
                label: qsTr("Password")
                Gui.TextField {
                    id: passwordField
                    objectName: "password"
                    anchors.fill: parent
                    rightPadding: 36
                    echoMode: reveal.selected ? TextInput.Normal : TextInput.Password
                    text: root.viewModel ? root.viewModel.password : ""
                    onTextEdited: if (root.viewModel) root.viewModel.password = text
                    Gui.CheckableIconButton {
                        id: reveal
                        objectName: "reveal"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        iconSourceDefault: "qrc:/image/show-password.png"
                    }
                }
            }

            Gui.Label {
                objectName: "description"
                width: parent.width
                visible: root.descritpion.length > 0
                text: root.descritpion
                wrapMode: Text.Wrap
                color: Gui.Theme.palette.themeTextSecondaryColor
                font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            }

            Row {
                anchors.right: parent.right
                spacing: 10
                Gui.ShadowButton {
                    objectName: "cancel"
                    text: root.cancelButtonText.length > 0 ? root.cancelButtonText : qsTr("Cancel")
                    onClicked: root.cancel()
                }
                Gui.PrimaryButton {
                    objectName: "save"
                    text: qsTr("Save")
                    enabled: root.portValid
                    onClicked: root.save()
                }
            }
        }
    }
}
