import QtQuick 2.15
import QtPositioning 5.15
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0

// The scenes the screenshot program draws, one at a time.
Rectangle {
    id: root

    width: 1000
    height: 760
    color: "#e9ebee"

    property int sceneIndex: -1
    readonly property var scenes: [
        { name: "help", component: helpScene },
        { name: "feedback", component: feedbackScene },
        { name: "feedback-problem-report", component: problemScene },
        { name: "shortcuts", component: shortcutsScene },
        { name: "notifications", component: notificationsScene },
        { name: "emoji-popup", component: emojiScene },
        { name: "message-dialog", component: dialogScene },
        { name: "account-switcher", component: accountsScene },
        { name: "login-first-start", component: firstStartScene },
        { name: "login-add-account", component: loginScene },
        { name: "login-relogin-error", component: reloginScene, frames: 60 },
        { name: "login-proxy", component: loginProxyScene, frames: 60 },
        { name: "login-verification-choice", component: checkPointSelectScene, frames: 60 },
        { name: "login-verification-code", component: checkPointConfirmScene, frames: 60 },
        { name: "login-two-factor", component: twoFactorScene, frames: 60 },
        { name: "proxies", component: proxiesScene },
        { name: "map", component: mapScene },
        { name: "location-picker", component: userLocationScene },
        { name: "location-rows", component: locationRowsScene },
        { name: "side-bar", component: sideBarScene },
        { name: "comments-and-badges", component: commentsScene },
        { name: "tooltips", component: tooltipScene, frames: 90 }
    ]
    readonly property var sceneNames: scenes.map(function (s) { return s.name })
    readonly property bool sceneReady: loader.status === Loader.Ready
    // Frames to draw before the picture: tooltips show after half a second,
    // and a login page slides in over a quarter of one.
    readonly property int sceneFrames: sceneIndex >= 0 && scenes[sceneIndex].frames ? scenes[sceneIndex].frames : 20

    Loader {
        id: loader
        anchors.fill: parent
        sourceComponent: root.sceneIndex >= 0 ? root.scenes[root.sceneIndex].component : null
    }

    // --- fakes ---
    component FakeFeedback: QtObject {
        property int mark: 3
        property bool problemReport: false
        function postFeedback(text, email) {}
        function reset() {}
    }
    component FakeSetup: QtObject {
        property var proxyTypeList: QtObject {
            property var list: ["HTTP", "HTTPS", "SOCKS5"]
            property int index: 0
        }
        property string host: "proxy.example.net"
        property int port: 3128
        property string login: "scheduler"
        property string password: "s3cret-pass"
    }
    component FakeProxy: QtObject {
        property bool enabled: true
        property bool proxyDefined: true
        property bool usingDefaultProxy: false
        property string host: "10.20.30.40"
        property int port: 8080
        property var setupProxyViewmodel: FakeSetup {}
        function resetSetup() {}
        function setup() {}
    }
    component FakeAccount: QtObject {
        property string username
        property string picture: "qrc:/image/tandrel.png"
        property bool enabled: true
        property int tokenState: 0
        property var proxyViewModel: FakeProxy {}
    }
    component FakeAddAccount: QtObject {
        property string username: "travel.notes"
        property string password: "secret"
        property string twoFactorSms
        property string checkPointCode
        property string twoFactorPhone: "**47"
        property string twoFactorMessage: "The code is not valid"
        property var checkPointData: ["Phone: +49 *** *** **47", "E-mail: t*****s@mail.example"]
        property int state: 0
        property int mode: 0
        property var defaultProxy: FakeProxy { enabled: false }
        function reset() {}
        function signIn() {}
        function twoFactorSignIn() {}
        function twoFactorResend() {}
        function checkPointSelect(i) {}
        function checkPointConfirm() {}
        function apply() {}
    }
    component Card: Rectangle {
        color: Gui.Theme.palette.themeLightBaseColor
        radius: 4
    }

    // --- scenes ---
    Component {
        id: helpScene
        Item { HelpView { anchors.centerIn: parent; width: implicitWidth; height: implicitHeight; viewModel: QtObject {
                    property var feedbackViewModel: FakeFeedback {}
                    property var shortcutListViewModel: shortcutsModel
                    function canShow(action) { return true }
                    function showHelpCenter() {} function showGettingStarted() {} function showWebinars() {} function showPrivacy() {}
                } } }
    }
    Component {
        id: feedbackScene
        Item { HelpView { id: h; anchors.centerIn: parent; width: implicitWidth; height: implicitHeight
                viewModel: QtObject { property var feedbackViewModel: FakeFeedback {}
                    property var shortcutListViewModel: shortcutsModel }
                Component.onCompleted: h.showFeedback() } }
    }
    Component {
        id: problemScene
        Item { HelpView { id: p; anchors.centerIn: parent; width: implicitWidth; height: implicitHeight
                viewModel: QtObject { property var feedbackViewModel: FakeFeedback { problemReport: true }
                    property var shortcutListViewModel: shortcutsModel }
                Component.onCompleted: p.showFeedback() } }
    }
    Component {
        id: shortcutsScene
        Item { HelpView { id: s; anchors.centerIn: parent; width: implicitWidth; height: implicitHeight
                viewModel: QtObject { property var feedbackViewModel: FakeFeedback {}
                    property var shortcutListViewModel: shortcutsModel }
                Component.onCompleted: s.showShortcuts() } }
    }
    Component {
        id: notificationsScene
        Item { UserNotificationCenterView { anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.margins: 20; width: 345; height: 600 } }
    }
    Component {
        id: emojiScene
        Item { EmojiPickerView { id: picker; x: 300; y: 150 } Component.onCompleted: picker.open(); Component.onDestruction: picker.close() }
    }
    Component {
        id: dialogScene
        Item {
            id: dialogHost
            Component.onCompleted: {
                MessageDialog.parent = dialogHost
                MessageDialog.title = "Remove 3 scheduled posts?"
                MessageDialog.text = "The posts are removed from the schedule of @travel.notes. Published posts stay on Instagram."
                MessageDialog.showCheckbox = true
                MessageDialog.buttons = [{ text: "Remove", role: Mvvm.Dialog.AcceptButton }, { text: "Cancel", role: Mvvm.Dialog.RejectButton }]
                MessageDialog.openDialog()
            }
            Component.onDestruction: MessageDialog.popup.close()
        }
    }
    Component {
        id: accountsScene
        Item {
            Card { x: 40; y: 40; width: 600; height: 60 }
            AccountListView {
                id: switcher
                x: 60; y: 45
                viewModel: QtObject {
                    property var a1: FakeAccount { username: "travel.notes" }
                    property var a2: FakeAccount { username: "city.bakery"; tokenState: 1 }
                    property var a3: FakeAccount { username: "old.portfolio"; enabled: false }
                    property var current: a1
                    property var enabledAccounts: [a1, a2]
                    property var disabledAccounts: [a3]
                }
                Component.onCompleted: switcher.open()
            }
        }
    }
    Component {
        id: firstStartScene
        AddAccountScreen { viewModel: FakeAddAccount { username: ""; password: "" }
            initialDescription: "Sign in with your Instagram account to schedule its posts and stories." }
    }
    Component {
        id: loginScene
        Item { AddAccountView { anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount {} } }
    }
    Component {
        id: reloginScene
        Item { AddAccountView { anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount { mode: 1; state: 4 } } }
    }
    Component {
        id: loginProxyScene
        Item { AddAccountView { id: lp; anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount {}
                Component.onCompleted: lp.setupProxy() } }
    }
    Component {
        id: checkPointSelectScene
        Item { AddAccountView { id: cs; anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount { id: f1 }
                Component.onCompleted: { f1.state = 8; cs.checkPointChoice = 0 } } }
    }
    Component {
        id: checkPointConfirmScene
        Item { AddAccountView { anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount { id: f2 }
                Component.onCompleted: f2.state = 10 } }
    }
    Component {
        id: twoFactorScene
        Item { AddAccountView { anchors.centerIn: parent; width: 480; height: implicitHeight; viewModel: FakeAddAccount { id: f3 }
                Component.onCompleted: f3.state = 5 } }
    }
    Component {
        id: proxiesScene
        Card {
            ProxySettingsView {
                x: 40; y: 30
                width: 460
                viewModel: QtObject {
                    property var defaultProxy: FakeProxy {}
                    property var accountsListModel: ListModel {}
                    function openHowToGetProxy() {}
                    function resetToDefault(row) {}
                }
            }
            Column {
                x: 540; y: 30
                width: 420
                spacing: 5
                ProxyView { width: 420; accountViewModel: FakeAccount { username: "travel.notes" }
                            defaultProxyEnabled: true; defaultProxyDefined: true }
                ProxyView { width: 420; accountViewModel: FakeAccount { username: "city.bakery"; proxyViewModel: FakeProxy { usingDefaultProxy: true } }
                            defaultProxyEnabled: true; defaultProxyDefined: true }
                ProxyView { width: 420; accountViewModel: FakeAccount { username: "new.account"; proxyViewModel: FakeProxy { proxyDefined: false; enabled: false } }
                            defaultProxyEnabled: true; defaultProxyDefined: true; opened: true }
            }
        }
    }
    Component {
        id: mapScene
        MapView {
            viewModel: QtObject {
                property var userLocation: QtPositioning.coordinate(52.52, 13.405)
                property var detectedLocation: QtPositioning.coordinate(52.5, 13.4)
                property var mapViewPort
                function initialize() {} function mapOpened() {} function mapClosed() {}
            }
            centerVisible: true
        }
    }
    Component {
        id: userLocationScene
        Item { UserLocationPickerView { anchors.centerIn: parent; width: 900; height: 560
                viewModel: QtObject {
                    property var userLocation: QtPositioning.coordinate(48.85, 2.35)
                    property var detectedLocation: QtPositioning.coordinate()
                    property var mapViewPort
                    function initialize() {} function mapOpened() {} function mapClosed() {}
                } } }
    }
    Component {
        id: locationRowsScene
        Card {
            Column {
                x: 40; y: 40
                width: 345
                CustomLocationView { width: 345; viewModel: QtObject { property string title: "Brandenburg Gate"; property string description: "Pariser Platz, Berlin, Germany " } }
                CustomLocationView { width: 345; selected: true; viewModel: QtObject { property string title: "Museum Island"; property string description: "" } }
                CustomLocationView { width: 345; viewModel: QtObject { property string title: "A very long place name that does not fit the row at all"; property string description: "Somewhere" } }
            }
            Row {
                x: 450; y: 60
                spacing: 30
                Image { source: "qrc:/image/location.png" }
                Image { source: "qrc:/image/location-gray.png" }
                Image { source: "qrc:/image/location-gray-hovered.png" }
                PlusMinusMapButtons {}
            }
        }
    }
    Component {
        id: sideBarScene
        Item {
            Card { anchors.fill: parent; anchors.margins: 20
                Gui.Label { x: 20; y: 20; text: "Main window content" } }
            SideBarScreen {
                id: screen
                Component.onCompleted: showView(page)
            }
            Component {
                id: page
                Item {
                    implicitWidth: 380
                    signal closeRequested
                    Gui.Label { x: 20; y: 20; text: "Post details"; font.bold: true }
                    Gui.Label { x: 20; y: 50; width: 340; wrapMode: Text.Wrap; text: "A page pushed into the side bar; Escape or a click on the veil closes it." }
                }
            }
        }
    }
    Component {
        id: commentsScene
        Card {
            Column {
                x: 40; y: 40
                spacing: 15
                CommentArea { text: "Lovely light in this one!" }
                CommentArea { deleteEnabled: false; templateButtonVisible: true }
                CommentTemplate { width: 315; text: "Thanks for the follow!\nSee you soon" }
                CommentTemplate { width: 315; text: "Removed template"; deleted: true; editMode: true }
                CommentTemplate { width: 315; text: "Selected template"; selected: true }
                Row {
                    spacing: 10
                    UserBadge { text: "42" }
                    UserBadge { icon: "qrc:/image/checkmark.png"; iconColor: "#5258cf" }
                    UserBadge { text: "new" }
                }
            }
            SuggestionsView {
                id: suggestions
                viewModel: ["Berlin, Germany", "Bern, Switzerland", "Bergen, Norway"]
                x: 450; y: 80; width: 300
                visible: true
                delegate: Rectangle { width: 300; height: 40; color: index === 1 ? "#f7f7f8" : "transparent"
                    Gui.Label { x: 10; anchors.verticalCenter: parent.verticalCenter; text: modelData } }
            }
        }
    }
    Component {
        id: tooltipScene
        Card {
            Item { id: a1; x: 60; y: 60; width: 80; height: 30; Rectangle { anchors.fill: parent; color: "#e6e6e6" } }
            Item { id: a2; x: 400; y: 60; width: 80; height: 30; Rectangle { anchors.fill: parent; color: "#e6e6e6" } }
            Item { id: a3; x: 400; y: 400; width: 80; height: 30; Rectangle { anchors.fill: parent; color: "#e6e6e6" } }
            Tooltip { id: t1 }
            Tooltip { id: t2 }
            MapTooltip { id: mt }
            Component.onCompleted: {
                t1.showTooltip("Close", a1, Qt.AlignLeft, Qt.AlignBottom, true)
                t2.showTooltip("Default proxy applies to all traffic except for those accounts that have their own separate proxies set up.", a2, Qt.AlignHCenter, Qt.AlignBottom, true)
                mt.show(a3, "Brandenburg Gate", "Pariser Platz, Berlin")
            }
        }
    }
}
