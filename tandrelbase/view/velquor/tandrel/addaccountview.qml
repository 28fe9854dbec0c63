import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// Adding an account, or signing in again: the login page, then Instagram's
// verification or two-factor pages as the view model's state asks.
FocusScope {
    id: root

    property var viewModel: null
    property bool initial: false
    property string initialDescription
    readonly property alias stack: stack
    property int checkPointChoice: -1

    // AddAccountViewModel.State and .Mode
    readonly property QtObject states: QtObject {
        readonly property int none: 0
        readonly property int validating: 1
        readonly property int valid: 2
        readonly property int invalidUsername: 3
        readonly property int invalidPassword: 4
        readonly property int twoFactor: 5
        readonly property int validatingTwoFactor: 6
        readonly property int invalidTwoFactor: 7
        readonly property int checkPointSelect: 8
        readonly property int validatingCheckPointSelect: 9
        readonly property int checkPointConfirm: 10
        readonly property int validatingCheckPointConfirm: 11
        readonly property int invalidCheckPoint: 12
        readonly property int editMode: 1
    }
    readonly property int state: viewModel ? viewModel.state : states.none
    readonly property bool editing: viewModel !== null && viewModel.mode === states.editMode
    readonly property bool twoFactor: state === states.twoFactor || state === states.validatingTwoFactor
                                      || state === states.invalidTwoFactor
    readonly property bool signInState: state === states.none || state === states.invalidUsername
                                        || state === states.invalidPassword

    readonly property bool backEnabled: stack.depth > 1
    readonly property bool signInEnabled: viewModel !== null && signInState && viewModel.username.length > 0
                                          && viewModel.password.length > 0
    readonly property bool proxyAvailable: viewModel !== null && viewModel.defaultProxy !== null
    // A proxy saved here is the default one; while it is on, the card shows
    // where it goes and opens it again on a click.
    readonly property bool proxyActive: proxyAvailable && viewModel.defaultProxy.enabled
    readonly property string proxyAddress: proxyActive ? viewModel.defaultProxy.host + ":" + viewModel.defaultProxy.port : ""
    readonly property bool proxySetupEnabled: proxyAvailable && signInState
    readonly property bool twoFactorSignInEnabled: viewModel !== null && (state === states.twoFactor
                                                   || state === states.invalidTwoFactor) && viewModel.twoFactorSms.length > 0
    readonly property bool twoFactorResendEnabled: state === states.twoFactor || state === states.invalidTwoFactor
    readonly property bool checkPointSelectEnabled: state === states.checkPointSelect && checkPointChoice >= 0
    readonly property bool checkPointConfirmEnabled: viewModel !== null && (state === states.checkPointConfirm
                                                     || state === states.invalidCheckPoint) && viewModel.checkPointCode.length > 0
    // A step that failed on the way (no connection, a proxy, a time-out, a
    // server error) says so instead of blaming what was typed.
    readonly property string connectionError: viewModel && viewModel.connectionError ? viewModel.connectionError : ""
    readonly property string connectionProxy: viewModel && viewModel.connectionProxy ? viewModel.connectionProxy : ""
    readonly property string connectionErrorText: connectionError.length === 0 ? ""
        : connectionProxy.length > 0 ? qsTr("Impossible to connect through the proxy %1: %2").arg(connectionProxy).arg(connectionError)
        : qsTr("Impossible to connect to Instagram: %1").arg(connectionError)

    signal closeRequested

    function back() {
        if (!backEnabled)
            return
        // The proxy page is a visit: what was typed on the login waits.
        if (viewModel && stack.currentItem !== proxyPage)
            viewModel.reset()
        stack.pop(null)
        checkPointChoice = -1
        focusFirstField()
    }
    // The keys go to the first field of the page shown, as a form opens.
    function focusFirstField() {
        var page = stack.currentItem
        var field = page === loginPage ? (editing ? passwordField : usernameField)
                  : page === proxyPage ? proxyForm.firstField
                  : page === checkPointConfirmPage ? securityCodeField
                  : page === twoFactorPage ? twoFactorField : null
        if (field)
            field.forceActiveFocus()
    }
    function signIn() { if (signInEnabled) viewModel.signIn() }
    function setupProxy() {
        if (!proxySetupEnabled)
            return
        stack.push(proxyPage)
        focusFirstField()
    }
    function cancelProxySetup() {
        back()
        Qt.callLater(function () { if (root.proxyAvailable) root.viewModel.defaultProxy.resetSetup() })
    }
    function saveProxy() {
        viewModel.defaultProxy.setup()
        back()
    }
    function twoFactorSignIn() { if (twoFactorSignInEnabled) viewModel.twoFactorSignIn() }
    function twoFactorResend() { if (twoFactorResendEnabled) viewModel.twoFactorResend() }
    function checkPointSelect() { if (checkPointSelectEnabled) viewModel.checkPointSelect(checkPointChoice) }
    function checkPointConfirm() { if (checkPointConfirmEnabled) viewModel.checkPointConfirm() }
    function apply() {
        if (viewModel && (editing || state === states.valid))
            viewModel.apply()
        closeRequested()
        Qt.callLater(back)
    }
    function pushOnce(page) {
        if (stack.currentItem === page)
            return
        stack.push(page)
        focusFirstField()
    }
    function returnPressed() {
        if (signInEnabled) signIn()
        else if (twoFactorSignInEnabled) twoFactorSignIn()
        else if (checkPointConfirmEnabled) checkPointConfirm()
        else if (checkPointSelectEnabled) checkPointSelect()
    }

    implicitWidth: 480
    implicitHeight: stack.currentItem ? stack.currentItem.implicitHeight : 488

    Keys.onReturnPressed: returnPressed()
    Keys.onEnterPressed: returnPressed()
    CloseShortcuts { owner: root; closable: !root.initial; onActivated: root.closeRequested() }

    Connections {
        target: root.viewModel
        function onStateChanged() {
            if (!root.visible)
                return
            switch (root.viewModel.state) {
            case root.states.checkPointSelect: root.pushOnce(checkPointSelectPage); break
            case root.states.checkPointConfirm: root.pushOnce(checkPointConfirmPage); break
            case root.states.twoFactor: root.pushOnce(twoFactorPage); break
            case root.states.valid: root.apply(); break
            }
        }
        function onCheckPointDataChanged() { root.checkPointChoice = -1 }
    }

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Gui.Theme.palette.themeLightBaseColor
    }

    StackView {
        id: stack
        anchors.fill: parent
        // Pages slide in and out; outside the card they would show over
        // whatever lies behind the dialog.
        clip: true
        initialItem: loginPage
        focus: true
    }

    Gui.IconButton {
        objectName: "back"
        x: 20
        y: 20
        visible: root.backEnabled
        iconSource: "qrc:/image/arrow-back.png"
        onClicked: root.back()
    }
    Gui.IconButton {
        objectName: "close"
        anchors.right: parent.right
        anchors.rightMargin: 20
        y: 20
        visible: !root.initial
        iconSource: "qrc:/image/close.png"
        tooltipText: qsTr("Close")
        onClicked: root.closeRequested()
    }

    AddAccountPage {
        id: loginPage
        objectName: "loginPage"
        icon: "qrc:/image/application-icon-50x50.png"
        title: root.editing ? qsTr("Relogin to Account")
                            : root.initial ? qsTr("Welcome to %1").arg(Qt.application.name) : qsTr("Add Another Account")
        description: root.editing ? qsTr("Check your Internet connection and re-enter the password carefully. "
                                  + "If it doesn't help, login into your Instagram account via the mobile app or web and follow the instructions.")
                           : root.initialDescription
        readonly property bool busy: root.state === root.states.validating || root.state === root.states.valid

        Gui.TextField {
            id: usernameField
            objectName: "username"
            width: parent.width
            height: 40
            placeholderText: qsTr("Instagram username")
            errorStateTooltip: qsTr("This account is already added")
            readOnly: root.editing
            enabled: !loginPage.busy
            focus: !root.editing
            text: root.viewModel ? root.viewModel.username : ""
            onTextEdited: if (root.viewModel) root.viewModel.username = text
            contentState: root.state === root.states.invalidUsername && !marksCleared ? Gui.TextFieldStates.ErrorState
                                                                                      : Gui.TextFieldStates.DefaultState
            property bool marksCleared: false
            Keys.onPressed: { marksCleared = true; passwordField.marksCleared = true }
        }
        Gui.FieldMessage {
            objectName: "usernameMessage"
            text: usernameField.errorState ? usernameField.errorStateTooltip : ""
        }
        Gui.TextField {
            id: passwordField
            objectName: "password"
            width: parent.width
            height: 40
            placeholderText: qsTr("Instagram password")
            errorStateTooltip: root.connectionErrorText.length > 0
                               ? root.connectionErrorText
                               : qsTr("Impossible to sign in. Probably the incorrect password entered.")
            echoMode: TextInput.Password
            enabled: !loginPage.busy
            focus: root.editing
            text: root.viewModel ? root.viewModel.password : ""
            onTextEdited: if (root.viewModel) root.viewModel.password = text
            contentState: root.state === root.states.invalidPassword && !marksCleared ? Gui.TextFieldStates.ErrorState
                                                                                      : Gui.TextFieldStates.DefaultState
            property bool marksCleared: false
            Keys.onPressed: { marksCleared = true; usernameField.marksCleared = true }
        }
        Gui.FieldMessage {
            objectName: "passwordMessage"
            text: passwordField.errorState ? passwordField.errorStateTooltip : ""
        }
        Connections {
            target: root
            function onStateChanged() { usernameField.marksCleared = false; passwordField.marksCleared = false }
        }
        Gui.PrimaryButton {
            objectName: "signIn"
            width: parent.width
            text: qsTr("Sign In")
            busy: loginPage.busy
            busySource: "qrc:/image/spinner-inverted.png"
            enabled: root.signInEnabled
            onClicked: root.signIn()
        }
        Gui.TextButton {
            objectName: "proxySettings"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.proxyAvailable && !root.proxyActive
            enabled: root.proxySetupEnabled
            uppercase: false
            iconSource: "qrc:/image/proxy.png"
            text: qsTr("Proxy Settings")
            onClicked: root.setupProxy()
        }
        Gui.TextButton {
            objectName: "savedProxy"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.proxyActive
            enabled: root.proxySetupEnabled
            uppercase: false
            iconSource: "qrc:/image/default-proxy.png"
            text: qsTr("Default Proxy %1").arg(root.proxyAddress)
            onClicked: root.setupProxy()
        }
    }

    AddAccountPage {
        id: proxyPage
        objectName: "proxyPage"
        visible: false
        minimumHeight: 491
        title: qsTr("Use Proxy")
        SetupProxyView {
            id: proxyForm
            width: parent.width
            viewModel: root.proxyAvailable ? root.viewModel.defaultProxy.setupProxyViewmodel : null
            cancelButtonText: qsTr("Back")
            descritpion: qsTr("Saved here, the proxy becomes the default proxy: all accounts use it, except those that have their own proxy set up.")
            header: Row {
                spacing: 8
                Image { anchors.verticalCenter: parent.verticalCenter; source: "qrc:/image/default-proxy-small.png" }
                Gui.Label { anchors.verticalCenter: parent.verticalCenter; text: qsTr("Default Proxy") }
            }
            onCancelRequested: root.cancelProxySetup()
            onSaveRequested: root.saveProxy()
        }
    }

    AddAccountPage {
        id: checkPointSelectPage
        objectName: "checkPointSelectPage"
        visible: false
        title: qsTr("Instagram Verification")
        description: qsTr("To secure your account, Instagram will send you a security code to verify your identity. How do you want to receive your code?")
        Repeater {
            model: root.viewModel ? root.viewModel.checkPointData : []
            delegate: Item {
                width: parent ? parent.width : 0
                height: 40
                enabled: root.state !== root.states.validatingCheckPointSelect
                Gui.RadioButton {
                    id: choice
                    borderColor: Gui.Theme.palette.themeBorderColor
                    anchors.verticalCenter: parent.verticalCenter
                    checked: root.checkPointChoice === index
                }
                Gui.Label {
                    anchors.left: choice.right
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    textFormat: Text.PlainText
                    text: modelData
                }
                MouseArea { anchors.fill: parent; onClicked: root.checkPointChoice = index }
            }
        }
        Gui.FieldMessage {
            objectName: "checkPointSelectMessage"
            text: root.state === root.states.checkPointSelect ? root.connectionErrorText : ""
        }
        Gui.PrimaryButton {
            objectName: "send"
            width: parent.width
            text: qsTr("Send")
            busy: root.state === root.states.validatingCheckPointSelect
            busySource: "qrc:/image/spinner-inverted.png"
            enabled: root.checkPointSelectEnabled
            onClicked: root.checkPointSelect()
        }
    }

    AddAccountPage {
        id: checkPointConfirmPage
        objectName: "checkPointConfirmPage"
        visible: false
        title: qsTr("Instagram Verification")
        description: qsTr("Instagram sent you the 6-digit code. Please enter it to confirm your login.")
        Gui.TextField {
            id: securityCodeField
            objectName: "securityCode"
            width: parent.width
            height: 40
            placeholderText: qsTr("Security code")
            errorStateTooltip: root.connectionErrorText.length > 0 ? root.connectionErrorText
                                                                  : qsTr("Can't validate security code. Please try again.")
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            enabled: root.state !== root.states.validatingCheckPointConfirm
            text: root.viewModel ? root.viewModel.checkPointCode : ""
            onTextEdited: if (root.viewModel) root.viewModel.checkPointCode = text
            contentState: root.state === root.states.invalidCheckPoint ? Gui.TextFieldStates.ErrorState
                                                                       : Gui.TextFieldStates.DefaultState
        }
        Gui.FieldMessage {
            objectName: "securityCodeMessage"
            text: securityCodeField.errorState ? securityCodeField.errorStateTooltip : ""
        }
        Gui.PrimaryButton {
            objectName: "confirm"
            width: parent.width
            text: qsTr("Confirm")
            busy: root.state === root.states.validatingCheckPointConfirm
            busySource: "qrc:/image/spinner-inverted.png"
            enabled: root.checkPointConfirmEnabled
            onClicked: root.checkPointConfirm()
        }
    }

    AddAccountPage {
        id: twoFactorPage
        objectName: "twoFactorPage"
        visible: false
        title: qsTr("Two-Factor Authentication")
        description: qsTr("Please enter an SMS security code or backup code in addition to your username and password.")
        Gui.TextField {
            id: twoFactorField
            objectName: "twoFactorCode"
            width: parent.width
            height: 40
            validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
            enabled: root.state !== root.states.validatingTwoFactor
            errorStateTooltip: root.connectionErrorText.length > 0 ? root.connectionErrorText
                               : root.viewModel && root.viewModel.twoFactorMessage.length > 0
                                 ? root.viewModel.twoFactorMessage : qsTr("Can't validate the code. Please try again.")
            placeholderText: !root.viewModel ? ""
                             : root.state === root.states.invalidTwoFactor ? root.viewModel.twoFactorMessage
                             : qsTr("Code sent to the number") + " *" + root.viewModel.twoFactorPhone
            text: root.viewModel ? root.viewModel.twoFactorSms : ""
            onTextEdited: if (root.viewModel) root.viewModel.twoFactorSms = text
            // A resend that did not get through marks the field too.
            contentState: root.state === root.states.invalidTwoFactor
                          || (root.state === root.states.twoFactor && root.connectionError.length > 0)
                          ? Gui.TextFieldStates.ErrorState : Gui.TextFieldStates.DefaultState
        }
        Gui.FieldMessage {
            objectName: "twoFactorMessage"
            text: twoFactorField.errorState ? twoFactorField.errorStateTooltip : ""
        }
        Gui.PrimaryButton {
            objectName: "confirm"
            width: parent.width
            text: qsTr("Confirm")
            busy: root.state === root.states.validatingTwoFactor
            busySource: "qrc:/image/spinner-inverted.png"
            enabled: root.twoFactorSignInEnabled
            onClicked: root.twoFactorSignIn()
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.twoFactor
            spacing: 6
            Gui.TextButton {
                objectName: "resend"
                uppercase: false
                enabled: root.twoFactorResendEnabled
                text: qsTr("Resend code")
                onClicked: {
                    root.twoFactorResend()
                    resendSpinner.restart()
                }
            }
            Image {
                source: "qrc:/image/spinner.png"
                width: 12
                height: 12
                visible: resendSpinner.running
                Timer { id: resendSpinner; interval: 2000 }
            }
        }
    }
}
