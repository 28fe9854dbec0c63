import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0 as Tandrel

// The scheduler's main screen: the accounts column with the posts and
// stories tabs on the left, the current account's schedule on the right, the
// in-app notifications, and the covers shown while loading or while there is
// no account.
FocusScope {
    id: root

    property var viewModel: null
    property bool popupShowed: false
    readonly property var currentAccount: viewModel ? viewModel.current : null
    property int currentTab: 0
    readonly property var currentSchedule: currentAccount && currentAccount.scheduleViewModel
                                           ? currentAccount.scheduleViewModel : null
    // The tab chooses the schedule's kind; a change of kind elsewhere (the
    // editor added a publication, a notification's "Show") moves the tab.
    onCurrentTabChanged: if (currentSchedule) currentSchedule.period.setFilterType(currentTab === 0 ? 1 : 50)
    onCurrentScheduleChanged: followFilterType()
    function followFilterType() {
        if (currentSchedule)
            currentTab = currentSchedule.period.filterType.isStory ? 1 : 0
    }
    Connections {
        target: root.currentSchedule ? root.currentSchedule.period : null
        function onFilterTypeChanged() { root.followFilterType() }
    }
    readonly property bool initialized: viewModel !== null && viewModel.initializationStatus === 2

    // AccountsViewModel.InitializationStatus
    readonly property QtObject statuses: QtObject {
        readonly property int loading: 0
        readonly property int noInternet: 1
        readonly property int initialized: 2
        readonly property int loadFailed: 3
    }

    signal copyrightClicked
    signal privacyClicked
    signal feedbackRequested(string problem)
    signal showAddAccountRequested
    signal showUserLocationPickerRequested
    signal quitRequested

    component AccountAction: QtObject {
        property string text
        property string longText
        property bool enabled: true
        signal triggered
        function trigger() {
            if (enabled)
                triggered()
        }
    }

    readonly property QtObject reloginAccountAction: AccountAction {
        text: qsTr("Relogin")
        longText: root.currentAccount ? qsTr("Relogin to %1").arg(root.currentAccount.username) : text
        enabled: root.currentAccount !== null
        onTriggered: root.relogin(root.currentAccount)
    }
    readonly property QtObject removeAccountAction: AccountAction {
        text: qsTr("Log Out")
        longText: root.currentAccount ? qsTr("Log Out of %1").arg(root.currentAccount.username) : text
        enabled: root.currentAccount !== null
        onTriggered: root.askRemove(root.currentAccount)
    }
    readonly property QtObject addAccountAction: AccountAction {
        text: qsTr("Add Instagram Account")
        longText: text
        enabled: root.viewModel !== null && root.viewModel.accountCount > 0
        onTriggered: {
            root.viewModel.addAccountViewModel.add()
            root.showAddAccountRequested()
        }
    }

    function relogin(account) {
        if (!account || !viewModel)
            return
        viewModel.addAccountViewModel.edit(account)
        showAddAccountRequested()
    }
    function askRemove(account) {
        if (!account)
            return
        Tandrel.MessageDialog.title = qsTr("Are you sure you want to log out of %1?").arg(account.username)
        Tandrel.MessageDialog.text = qsTr("All scheduled publications will be lost.")
        Tandrel.MessageDialog.iconType = Mvvm.Dialog.QuestionIcon
        Tandrel.MessageDialog.iconSource = ""
        // Logging out loses the posts: staying is the main answer.
        Tandrel.MessageDialog.buttons = [
            { text: qsTr("Log Out"), role: Mvvm.Dialog.DestructiveButton, callback: function () { account.remove() } },
            { text: qsTr("Cancel"), role: Mvvm.Dialog.RejectButton, callback: function () {} }
        ]
        Tandrel.MessageDialog.openDialog()
    }

    Connections {
        target: root.viewModel
        function onReloginRequested(account) { root.relogin(account) }
    }

    readonly property var publicationEditor: viewModel && viewModel.addPublicationViewModel ? viewModel.addPublicationViewModel : null
    readonly property alias sideBarShown: sideBarScreen.shown

    // A new publication of the current account; date and image may be empty.
    function addPublication(type, date, imagePath) {
        if (!currentAccount || !publicationEditor)
            return
        const dated = date !== undefined && date !== null && !isNaN(date.getTime())
        if (dated)
            publicationEditor.init(currentAccount, type, date)
        else
            publicationEditor.init(currentAccount, type)
        publicationEditor.setImage(imagePath || "")
        const today = new Date()
        const showTime = !dated || date.toDateString() === today.toDateString()
        sideBarScreen.showView(publicationPage, { showTime: showTime })
    }
    function editPublication(publication) {
        if (!currentAccount || !publicationEditor || !publication)
            return
        publicationEditor.edit(currentAccount, publication)
        sideBarScreen.showView(publicationPage, { showTime: true })
    }
    Connections {
        target: root.publicationEditor
        function onFeedbackRequested(problem) { root.feedbackRequested(problem) }
    }

    Shortcut {
        sequence: "Alt+1"
        enabled: root.currentAccount !== null
        onActivated: root.currentTab = 0
    }
    Shortcut {
        sequence: "Alt+2"
        enabled: root.currentAccount !== null
        onActivated: root.currentTab = 1
    }

    // The header while the network cannot be reached.
    Rectangle {
        id: offlineHeader
        objectName: "offlineHeader"
        width: parent.width
        height: visible ? 44 : 0
        visible: root.viewModel !== null && !root.viewModel.networkReachable
        color: Gui.Theme.palette.themeOrangeColor
        Row {
            anchors.centerIn: parent
            spacing: 8
            Gui.Label {
                anchors.verticalCenter: parent.verticalCenter
                font.bold: true
                color: "white"
                text: qsTr("Oops! Something went wrong.")
            }
            Gui.Label {
                anchors.verticalCenter: parent.verticalCenter
                color: "white"
                text: qsTr("Can't establish connection to the Internet. Please check its availability and")
            }
            Gui.TextButton {
                objectName: "reconnect"
                anchors.verticalCenter: parent.verticalCenter
                uppercase: false
                text: qsTr("Reconnect")
                onClicked: root.viewModel.checkInternetConnection()
            }
        }
    }

    Rectangle {
        id: leftPanel
        objectName: "leftPanel"
        anchors.top: offlineHeader.bottom
        anchors.bottom: parent.bottom
        width: 188
        color: Gui.Theme.palette.themeLightBaseColor

        Tandrel.AccountListView {
            id: accountList
            objectName: "accountList"
            x: 12
            y: 12
            z: 2
            width: parent.width - 24
            viewModel: root.viewModel
            onAddTriggered: root.addAccountAction.trigger()
        }

        Column {
            id: tabs
            anchors.top: accountList.bottom
            anchors.topMargin: 12
            width: parent.width
            visible: !accountList.opened
            Repeater {
                model: [
                    { title: qsTranslate("Main menu", "Posts"), icon: "qrc:/image/photo.png" },
                    { title: qsTranslate("Main menu", "Stories"), icon: "qrc:/image/stories.png" }
                ]
                delegate: Item {
                    objectName: index === 0 ? "postsTab" : "storiesTab"
                    width: tabs.width
                    height: 44
                    enabled: root.currentAccount !== null
                    opacity: enabled ? 1 : 0.4
                    readonly property bool selected: root.currentTab === index
                    Rectangle {
                        width: 2
                        height: parent.height
                        color: Gui.Theme.palette.themeOrangeColor
                        visible: parent.selected
                    }
                    Image {
                        x: 22
                        anchors.verticalCenter: parent.verticalCenter
                        source: modelData.icon
                    }
                    Gui.Label {
                        x: 52
                        anchors.verticalCenter: parent.verticalCenter
                        font.weight: parent.selected ? Font.Medium : Font.Normal
                        text: modelData.title
                    }
                    // Failed publications of the kind in orange, else the scheduled ones.
                    readonly property int notPosted: !root.currentSchedule ? 0
                        : index === 0 ? root.currentSchedule.notPostedPostsCount : root.currentSchedule.notPostedStoriesCount
                    readonly property int scheduled: !root.currentSchedule ? 0
                        : index === 0 ? root.currentSchedule.scheduledPostsCount : root.currentSchedule.scheduledStoriesCount
                    Gui.NumberBadge {
                        objectName: "tabBadge"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        visible: number > 0
                        number: parent.notPosted > 0 ? parent.notPosted : parent.scheduled
                        backgroundColor: parent.notPosted > 0 ? Gui.Theme.palette.themeOrangeColor : Gui.Theme.palette.themeBadgeColor
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.currentTab = index
                    }
                }
            }
        }

        Gui.TextButton {
            objectName: "helpAndFeedback"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 16
            x: 16
            uppercase: false
            iconSource: "qrc:/image/feedback.png"
            text: qsTr("Help & Feedback")
            onClicked: root.feedbackRequested("")
        }
    }

    // The schedule of the current account.
    Item {
        id: schedule
        objectName: "scheduleArea"
        anchors.top: offlineHeader.bottom
        anchors.bottom: parent.bottom
        anchors.left: leftPanel.right
        anchors.right: parent.right

        Rectangle {
            id: accountStrip
            width: parent.width
            height: 60
            color: Gui.Theme.palette.themeLightBaseColor
            visible: root.currentAccount !== null
            Gui.RoundImage {
                id: accountPicture
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                source: root.currentAccount ? root.currentAccount.picture : ""
            }
            Column {
                anchors.left: accountPicture.right
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                Gui.Label {
                    objectName: "currentAccountName"
                    font.weight: Font.Medium
                    textFormat: Text.PlainText
                    text: root.currentAccount ? root.currentAccount.fullname : ""
                }
                Gui.Label {
                    objectName: "currentAccountState"
                    color: root.currentAccount && root.currentAccount.tokenState === 1
                           ? Gui.Theme.palette.themeOrangeColor : Gui.Theme.palette.themeTextSecondaryColor
                    textFormat: Text.PlainText
                    text: !root.currentAccount ? ""
                          : root.currentAccount.tokenState === 1 ? qsTr("Login required")
                          : "@" + root.currentAccount.username
                }
            }
        }

        ScheduleView {
            id: scheduleView
            objectName: "scheduleView"
            anchors.top: accountStrip.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            visible: root.currentAccount !== null
            focus: true
            viewModel: root.currentAccount
            runCount: root.viewModel && root.viewModel.runCount !== undefined ? root.viewModel.runCount : 1
            dropEnabled: !root.popupShowed && !sideBarScreen.shown
            reloginAction: root.reloginAccountAction
            removeAction: root.removeAccountAction
            onAddPublicationRequested: root.addPublication(type, date, imagePath)
            onEditPublicationRequested: root.editPublication(publication)
            onFeedbackRequested: root.feedbackRequested(problem)
        }
    }

    Tandrel.SideBarScreen {
        id: sideBarScreen
        objectName: "sideBar"
        z: 6
    }
    Component {
        id: publicationPage
        AddPublicationView {
            viewModel: root.publicationEditor
            onShowUserLocationPickerRequested: root.showUserLocationPickerRequested()
            onShowCaptionTemplatesEditorRequested: sideBarScreen.showView(captionTemplatesPage)
            // Back to the editor when the picker closes.
            onShowCustomLocationPickerRequested: sideBarScreen.showView(locationPickerPage, { backAvailable: true })
        }
    }
    Component {
        id: locationPickerPage
        CustomLocationPickerView {
            objectName: "customLocationPickerView"
            viewModel: root.viewModel ? root.viewModel.customLocationPickerViewModel : null
        }
    }
    Component {
        id: captionTemplatesPage
        CaptionTemplatesEditorView {
            viewModel: root.viewModel ? root.viewModel.captionTemplatesViewModel : null
        }
    }

    Tandrel.UserNotificationCenterView {
        objectName: "notifications"
        x: 15
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        z: 5
    }

    // Over everything once loading has finished without any account. Made
    // when it is wanted and gone once an account is there: a start with
    // accounts never builds the login form, and a session that logged in
    // does not keep it (its background alone is a picture of the window's
    // size).
    Loader {
        id: addAccountLoader
        readonly property bool wanted: root.initialized && root.viewModel.accountCount === 0
        anchors.fill: parent
        z: 10
        active: false
        // Shown once made, so that the screen sees itself become visible.
        visible: wanted && status === Loader.Ready
        onWantedChanged: {
            if (wanted) {
                active = true
            } else if (item) {
                // The keys go to the week before the form that has them goes.
                if (item.form.activeFocus)
                    scheduleView.forceActiveFocus()
                active = false
            }
        }
        Component.onCompleted: if (wanted) active = true
        sourceComponent: Tandrel.AddAccountScreen {
            id: addAccountScreen
            objectName: "addAccountScreen"
            viewModel: root.viewModel ? root.viewModel.addAccountViewModel : null
            initialDescription: qsTr("Login with your Instagram credentials to start planning posts for automatic future publishing.")
                                + qsTr(" Password is only used for sending an Instagram access token request.")
            onCopyrightClicked: root.copyrightClicked()
            onPrivacyClicked: root.privacyClicked()
            // A hidden item keeps the keyboard focus in Qt Quick: the login
            // field would take the keys and blink its cursor behind the week,
            // waking the idle window twice a second.
            onVisibleChanged: if (!visible && form.activeFocus) scheduleView.forceActiveFocus()
        }
    }

    // Until loading has finished.
    Rectangle {
        id: loadingCover
        objectName: "loadingCover"
        anchors.fill: parent
        z: 20
        color: Gui.Theme.palette.themeMutedBaseColor
        visible: opacity > 0
        opacity: root.initialized ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 100 } }
        MouseArea { anchors.fill: parent; hoverEnabled: true; acceptedButtons: Qt.AllButtons }

        readonly property int status: root.viewModel ? root.viewModel.initializationStatus : root.statuses.loading
        property bool delayPassed: false
        Timer {
            interval: root.viewModel ? root.viewModel.loadingCoverDelay : 3000
            running: true
            onTriggered: loadingCover.delayPassed = true
        }

        Column {
            anchors.centerIn: parent
            spacing: 16
            visible: loadingCover.delayPassed || loadingCover.status === root.statuses.loadFailed
            Gui.Label {
                objectName: "loadingText"
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                text: loadingCover.status === root.statuses.loadFailed ? qsTr("Loading failed.")
                      : loadingCover.status === root.statuses.noInternet ? qsTr("Please check your internet connection.")
                      : qsTr("Loading data: %1%").arg(root.viewModel ? root.viewModel.loadProgress : 0)
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                visible: loadingCover.status === root.statuses.loadFailed
                Gui.PrimaryButton {
                    objectName: "retry"
                    text: qsTr("Retry")
                    onClicked: root.viewModel.retryLoading()
                }
                Gui.OutlineButton {
                    objectName: "quit"
                    text: qsTr("Quit")
                    onClicked: root.quitRequested()
                }
            }
        }
    }
}
