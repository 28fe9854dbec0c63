import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15
import velquor.feedback 1.0 as Feedback
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0 as Tandrel

// The main window: the menu bar, the accounts area and a modal pane for the
// settings and help screens.
Rectangle {
    id: root

    readonly property var viewModel: dataContext
    readonly property var helpViewModel: viewModel ? viewModel.helpViewModel : null
    readonly property var settingsViewModel: viewModel ? viewModel.settingsViewModel : null
    readonly property var window: windowContext
    readonly property string filePrefix: "file://"
    readonly property bool developerMode: viewModel ? viewModel.developerMode : false

    // The dialog host's contract.
    property string dialogTitle: Qt.application.name
    property bool dialogMinimizeButton: true
    property bool dialogMaximizeButton: true
    property int dialogMinWidth: 1024
    property int dialogMinHeight: 650
    signal dialogCloseRequested

    readonly property alias dialog: dialog
    readonly property alias windowTooltip: windowTooltip
    readonly property alias popup: popup
    readonly property alias spinnerTimer: spinnerTimer
    readonly property alias modalPane: modalPane

    readonly property var accountsViewModel: viewModel ? viewModel.accountsViewModel : null
    property bool quitConfirmed: false

    // Asks once per run before a close that would end the run with
    // publications waiting; with the tray on, closing only hides the window.
    function dialogCanClose() {
        const waiting = accountsViewModel ? accountsViewModel.unfinishedTasksCount : 0
        const toTray = settingsViewModel !== null && settingsViewModel.systemTrayIconVisible
        if (waiting > 0 && !toTray && !quitConfirmed) {
            askQuit(waiting)
            return false
        }
        if (accountsViewModel)
            accountsViewModel.paused = true
        return true
    }
    function askQuit(waiting) {
        // Without a tray there is no background to run in: neither the
        // words nor a button offer it (the answer would only ask again).
        const background = settingsViewModel !== null && settingsViewModel.systemTrayAvailable
        var lines = [qsTr("%n publications are scheduled.", "", waiting),
                     qsTr("They won’t be posted if the application is closed.", "", waiting)]
        if (background)
            lines.push(qsTr("Leave the application running in the background instead."))
        Tandrel.MessageDialog.title = qsTr("Are you sure that you want to quit?")
        Tandrel.MessageDialog.text = lines.join("\n")
        Tandrel.MessageDialog.iconType = Mvvm.Dialog.QuestionIcon
        var buttons = []
        if (background) {
            buttons.push({ text: qsTr("Run in Background"), role: Mvvm.Dialog.AcceptButton, callback: function () {
                settingsViewModel.systemTrayIconVisible = true
                Qt.callLater(root.quit)
            } })
        }
        buttons.push({ text: qsTr("Quit"), role: Mvvm.Dialog.DestructiveButton, callback: function () {
            root.quitConfirmed = true
            Qt.callLater(root.quit)
        } })
        buttons.push({ text: qsTr("Cancel"), role: Mvvm.Dialog.RejectButton, callback: function () {} })
        Tandrel.MessageDialog.buttons = buttons
        Tandrel.MessageDialog.openDialog()
    }
    function dialogShowed() { if (accountsViewModel) accountsViewModel.paused = false }
    function dialogRestored() { if (accountsViewModel) accountsViewModel.paused = false }
    function dialogMinimized() { if (accountsViewModel) accountsViewModel.paused = true }
    function showAddAccount() { modalPane.openScreen(addAccountScreen) }

    function showHelpCenter() { helpViewModel.showHelpCenter() }
    // Links without an address are offered disabled.
    function canShow(action) { return helpViewModel ? helpViewModel.canShow(action) : false }
    // Without a feedback address there is no form to fill: help opens on
    // its menu, where the form's tile is off as well.
    readonly property bool feedbackAvailable: helpViewModel !== null && helpViewModel.feedbackViewModel !== null
                                              && helpViewModel.feedbackViewModel.available
    function showFeedback(problem) {
        if (feedbackAvailable)
            helpViewModel.feedbackViewModel.init(problem ? problem : "")
        if (modalPane.screen !== helpScreen)
            modalPane.openScreen(helpScreen)
        if (modalPane.loaded && feedbackAvailable)
            modalPane.loaded.showFeedback(false)
    }
    function showAbout() {
        dialog.showDialog("qrc:/gui/qml/velquor/gui/About.qml", viewModel.about, Mvvm.Dialog.ApplicationModalDialog,
                          window)
    }
    function showPreferences() { modalPane.openScreen(settingsScreen) }
    function showUserLocationPicker() { modalPane.openScreen(userLocationScreen) }
    function quit() { root.dialogCloseRequested() }

    width: 1024
    height: 650
    color: Gui.Theme.palette.themeMutedBaseColor
    focus: true

    Connections {
        target: root.viewModel
        function onAlertTriggered() {
            if (root.window)
                root.window.alert(5000)
        }
    }

    Mvvm.Dialog { id: dialog }
    Feedback.Communication { id: communication }

    // Turns the spinners; it runs only while one shows in a shown window,
    // so that an idle window never wakes.
    Timer {
        id: spinnerTimer
        property real rotation: 0
        property int users: 0
        interval: 50
        repeat: true
        running: users > 0 && root.Window.visibility !== Window.Hidden && root.Window.visibility !== Window.Minimized
        onTriggered: rotation += 18
    }

    // The Close key is the dialog host's, for the whole window: a second one
    // here would be ambiguous wherever a view that closes itself has the
    // focus, and Qt runs neither.
    Shortcut {
        sequences: [StandardKey.Quit]
        onActivated: root.quit()
    }
    Shortcut {
        sequences: [StandardKey.Preferences]
        onActivated: root.showPreferences()
    }
    Shortcut {
        sequences: [StandardKey.HelpContents]
        enabled: root.canShow("showHelpCenter")
        onActivated: root.showHelpCenter()
    }

    Controls.MenuBar {
        id: menuBar
        objectName: "menuBar"
        width: parent.width

        Gui.Menu {
            objectName: "fileMenu"
            title: qsTr("File")
            Controls.Action {
                text: qsTr("Close")
                onTriggered: Qt.callLater(root.quit)
            }
        }
        Gui.Menu {
            objectName: "accountMenu"
            title: qsTr("Account")
            Controls.Action {
                text: qsTr("Add Instagram Account") + "..."
                enabled: accountsArea.addAccountAction.enabled
                onTriggered: Qt.callLater(function () { accountsArea.addAccountAction.trigger() })
            }
            Gui.MenuSeparator {}
            Controls.Action {
                text: accountsArea.reloginAccountAction.longText
                enabled: accountsArea.reloginAccountAction.enabled
                onTriggered: Qt.callLater(function () { accountsArea.reloginAccountAction.trigger() })
            }
            Controls.Action {
                text: accountsArea.removeAccountAction.longText
                enabled: accountsArea.removeAccountAction.enabled
                onTriggered: Qt.callLater(function () { accountsArea.removeAccountAction.trigger() })
            }
        }
        Gui.Menu {
            objectName: "toolsMenu"
            title: qsTr("Tools")
            Controls.Action {
                text: qsTr("Check For Updates") + "..."
                enabled: root.viewModel ? root.viewModel.checkUpdatesAvailable : false
                onTriggered: Qt.callLater(function () { root.viewModel.checkUpdates() })
            }
            Gui.MenuSeparator {}
            Controls.Action {
                text: qsTr("Preferences") + "..."
                onTriggered: Qt.callLater(root.showPreferences)
            }
        }
        Gui.Menu {
            id: helpMenu
            objectName: "helpMenu"
            title: qsTr("Help")
            Controls.Action {
                text: qsTr("Help Center")
                enabled: root.canShow("showHelpCenter")
                onTriggered: Qt.callLater(root.showHelpCenter)
            }
            Controls.Action {
                text: qsTr("Leave Feedback")
                enabled: root.feedbackAvailable
                onTriggered: Qt.callLater(function () { root.showFeedback("") })
            }
            Gui.MenuItem {
                objectName: "dataDirectoryItem"
                text: qsTr("Show Data Directory")
                visible: root.developerMode
                onTriggered: Qt.callLater(function () { root.viewModel.showDataLocation() })
            }
            Gui.MenuSeparator {}
            Controls.Action {
                text: qsTr("Blog")
                enabled: root.canShow("showBlog")
                onTriggered: Qt.callLater(function () { root.helpViewModel.showBlog() })
            }
            Controls.Action {
                text: qsTr("Twitter")
                enabled: root.canShow("showTwitter")
                onTriggered: Qt.callLater(function () { root.helpViewModel.showTwitter() })
            }
            Controls.Action {
                text: qsTr("YouTube")
                enabled: root.canShow("showYouTube")
                onTriggered: Qt.callLater(function () { root.helpViewModel.showYouTube() })
            }
            Gui.MenuSeparator {}
            Controls.Action {
                text: qsTr("About")
                onTriggered: Qt.callLater(root.showAbout)
            }
        }
    }

    AccountsView {
        id: accountsArea
        objectName: "accountsArea"
        anchors.top: menuBar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        focus: visible
        viewModel: root.accountsViewModel
        popupShowed: modalPane.opened || Tandrel.MessageDialog.opened
        onCopyrightClicked: root.helpViewModel.showCopyright()
        onPrivacyClicked: root.helpViewModel.showPrivacy()
        onFeedbackRequested: root.showFeedback(problem)
        onShowAddAccountRequested: root.showAddAccount()
        onShowUserLocationPickerRequested: root.showUserLocationPicker()
        onQuitRequested: Qt.callLater(root.quit)
    }

    Rectangle {
        id: fade
        anchors.fill: parent
        color: Gui.Theme.palette.themeFadeLightColor
        opacity: modalPane.opened ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }

    Controls.Popup {
        id: modalPane
        objectName: "modalPane"

        property Component screen: null
        readonly property Item loaded: loader.item

        function openScreen(component) {
            loader.active = false
            open()
            screen = component
            loader.active = true
        }

        parent: Controls.Overlay.overlay
        x: Math.round((root.width - width) / 2)
        y: Math.round((root.height - height) / 2)
        width: loader.item ? loader.item.width : 0
        height: loader.item ? (loader.item.maxHeight !== undefined ? loader.item.maxHeight : loader.item.height) : 0
        modal: true
        dim: false
        padding: 0
        background: null
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutside
        onClosed: {
            loader.active = false
            screen = null
            root.forceActiveFocus()
        }

        Loader {
            id: loader
            active: false
            sourceComponent: modalPane.screen
            focus: true
            onLoaded: item.forceActiveFocus()
        }
        Connections {
            target: loader.item
            ignoreUnknownSignals: true
            function onCloseRequested() { modalPane.close() }
        }
    }

    Component {
        id: settingsScreen
        SettingsView {
            objectName: "settingsView"
            externalMaxHeight: root.height - 100
            settingsViewModel: root.settingsViewModel
            proxySettingsViewModel: root.viewModel && root.viewModel.accountsViewModel
                                    ? root.viewModel.accountsViewModel.proxySettings : null
        }
    }
    Component {
        id: addAccountScreen
        Tandrel.AddAccountView {
            objectName: "addAccountView"
            readonly property real maxHeight: implicitHeight
            width: implicitWidth
            height: implicitHeight
            viewModel: root.accountsViewModel ? root.accountsViewModel.addAccountViewModel : null
            initialDescription: qsTr("Login with your Instagram credentials to start planning posts for automatic future publishing.")
                                + qsTr(" Password is only used for sending an Instagram access token request.")
        }
    }
    Component {
        id: userLocationScreen
        Tandrel.UserLocationPickerView {
            objectName: "userLocationPickerView"
            width: implicitWidth
            height: implicitHeight
            viewModel: root.viewModel ? root.viewModel.mapViewModel : null
        }
    }
    Component {
        id: helpScreen
        Tandrel.HelpView {
            objectName: "helpView"
            readonly property real maxHeight: implicitHeight
            width: implicitWidth
            height: implicitHeight
            viewModel: root.helpViewModel
        }
    }

    Gui.Popup { id: popup }

    Tandrel.Tooltip { id: windowTooltip; objectName: "windowTooltip" }

    Component.onCompleted: Tandrel.MessageDialog.parent = root
}
