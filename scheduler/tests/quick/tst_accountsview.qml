import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The accounts screen's covers, the offline header and the tabs, over a
// fake accounts model.
Item {
    id: root
    width: 1024
    height: 620

    QtObject {
        id: flow
        property int state: 0
        property int mode: 0
        property string username
        property string password
        property string twoFactorSms
        property string twoFactorPhone
        property string twoFactorMessage
        property var checkPointData: []
        property string checkPointCode
        property var defaultProxy: null
        property int resets: 0
        property int adds: 0
        property var edited: null
        function reset() { resets += 1 }
        function add() { adds += 1 }
        function edit(account) { edited = account }
    }
    QtObject {
        id: anna
        property string username: "anna"
        property string fullname: "Anna"
        property string picture: ""
        property int tokenState: 0
        property bool enabled: true
    }
    // The shared editor: what the schedule's requests opened it with.
    QtObject {
        id: editor
        property int publicationType: 0
        property var addPostViewModel: null
        property var addStoryViewModel: null
        property var date: null
        property bool dateValid: false
        property bool timeValid: false
        property bool createAvailable: false
        property int postingTimeWarningLevel: 0
        property bool editing: false
        property var calendarLocale: Qt.locale()
        property var opened: []
        property string image
        property bool scheduling: false
        signal feedbackRequested(string problem)
        signal schedulingFinished(bool scheduled)
        function init(account, type, date) { opened = ["init", account, type, date] }
        function edit(account, publication) { opened = ["edit", account, publication] }
        function setImage(path) { image = path }
        function reset() {}
        function minimumDate() { return new Date(2026, 11, 14) }
        function maximumDate() { return new Date(2027, 2, 14) }
        function setScheduleDate(value) {}
        function setScheduleTime(value) {}
        function schedulePublication() { return false }
    }
    QtObject {
        id: accounts
        property var addPublicationViewModel: editor
        property var current: null
        property int initializationStatus: 0
        property int loadProgress: 0
        property bool networkReachable: true
        property int accountCount: 0
        property var enabledAccounts: null
        property var disabledAccounts: null
        property var addAccountViewModel: flow
        property int loadingCoverDelay: 0
        property int checks: 0
        property int retries: 0
        signal reloginRequested(var account)
        function checkInternetConnection() { checks += 1 }
        function retryLoading() { retries += 1 }
    }

    // Bert's schedule: what the tabs count and the kind they choose.
    QtObject {
        id: bertPeriod
        property var filterType: ({ type: 1, isPost: true, isStory: false })
        property date periodBegin: new Date(2026, 11, 14)
        property date periodEnd: new Date(2026, 11, 20)
        property bool moveNextAvailable: true
        property bool movePreviousAvailable: false
        property bool moveToThisWeekAvailable: false
        property var dateFilters: []
        function setFilterType(type) {
            filterType = { type: type, isPost: type < 50, isStory: type >= 50 }
        }
    }
    QtObject {
        id: bertSchedule
        property var period: bertPeriod
        property var mobilePreview: null
        property int scheduledPostsCount: 0
        property int scheduledStoriesCount: 0
        property int notPostedPostsCount: 0
        property int notPostedStoriesCount: 0
        signal feedbackRequested(string problem)
    }
    QtObject {
        id: bert
        property string username: "bert"
        property string fullname: "Bert"
        property string picture: ""
        property int tokenState: 0
        property bool enabled: true
        property var scheduleViewModel: bertSchedule
    }

    AccountsView {
        id: view
        anchors.fill: parent
        viewModel: accounts
    }

    TestCase {
        name: "AccountsView"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            var children = item.children !== undefined ? item.children : []
            for (var i = 0; i < children.length; ++i) {
                var found = findByName(children[i], name)
                if (found)
                    return found
            }
            return null
        }

        // The cover fades out before anything under it takes a click.
        function loaded(count) {
            accounts.accountCount = count
            accounts.initializationStatus = 2
            tryCompare(findByName(view, "loadingCover"), "visible", false, deadline)
        }

        function init() {
            accounts.current = null
            accounts.initializationStatus = 0
            accounts.loadProgress = 0
            accounts.networkReachable = true
            accounts.accountCount = 0
            accounts.retries = 0
            accounts.checks = 0
            view.currentTab = 0
        }

        function test_coverTexts_data() {
            return [
                { tag: "loading", status: 0, progress: 42, text: "Loading data: 42%", buttons: false },
                { tag: "no internet", status: 1, progress: 5, text: "Please check your internet connection.", buttons: false },
                { tag: "failed", status: 3, progress: 100, text: "Loading failed.", buttons: true },
            ]
        }
        function test_coverTexts(data) {
            accounts.loadProgress = data.progress
            accounts.initializationStatus = data.status
            var cover = findByName(view, "loadingCover")
            var text = findByName(view, "loadingText")
            tryCompare(text, "visible", true, deadline)
            compare(cover.visible, true)
            compare(text.text, data.text)
            compare(findByName(view, "retry").visible, data.buttons)
            compare(findByName(view, "quit").visible, data.buttons)
        }

        function test_retryAsksAgainAndQuitIsRaised() {
            accounts.initializationStatus = 3
            var quit = signalSpy.createObject(root, { target: view, signalName: "quitRequested" })
            var retry = findByName(view, "retry")
            tryCompare(retry, "visible", true, deadline)
            mouseClick(retry)
            compare(accounts.retries, 1)
            mouseClick(findByName(view, "quit"))
            compare(quit.count, 1)
        }

        // Loaded without accounts: the cover goes and the login screen covers
        // everything; with an account it is gone, not kept hidden, and comes
        // back when the last account goes.
        function test_initializedShowsTheLoginOnlyWithoutAccounts() {
            accounts.initializationStatus = 2
            var cover = findByName(view, "loadingCover")
            tryCompare(cover, "visible", false, deadline)
            var login = findByName(view, "addAccountScreen")
            compare(login.visible, true)
            accounts.accountCount = 1
            accounts.current = anna
            compare(login.visible, false)
            tryVerify(function () { return findByName(view, "addAccountScreen") === null }, deadline)
            compare(findByName(view, "currentAccountName").text, "Anna")
            accounts.current = null
            accounts.accountCount = 0
            tryVerify(function () {
                var again = findByName(view, "addAccountScreen")
                return again !== null && again.visible
            }, deadline)
        }

        function test_offlineHeaderAsksForACheck() {
            loaded(1)
            var header = findByName(view, "offlineHeader")
            compare(header.visible, false)
            accounts.networkReachable = false
            compare(header.visible, true)
            compare(header.height, 44)
            mouseClick(findByName(header, "reconnect"))
            compare(accounts.checks, 1)
        }

        function test_tabsNeedACurrentAccount() {
            loaded(1)
            var stories = findByName(view, "storiesTab")
            compare(stories.enabled, false)
            accounts.current = anna
            compare(stories.enabled, true)
            mouseClick(stories)
            compare(view.currentTab, 1)
            mouseClick(findByName(view, "postsTab"))
            compare(view.currentTab, 0)
        }

        function test_actionsFollowTheCurrentAccount() {
            accounts.initializationStatus = 2
            compare(view.addAccountAction.enabled, false)
            compare(view.reloginAccountAction.enabled, false)
            accounts.accountCount = 1
            accounts.current = anna
            compare(view.addAccountAction.enabled, true)
            compare(view.reloginAccountAction.longText, "Relogin to anna")
            compare(view.removeAccountAction.longText, "Log Out of anna")
            var shown = signalSpy.createObject(root, { target: view, signalName: "showAddAccountRequested" })
            view.reloginAccountAction.trigger()
            compare(flow.edited, anna)
            accounts.reloginRequested(anna)
            compare(shown.count, 2)
        }

        // Each tab's badge: the failed publications of its kind when there
        // are any, else the scheduled ones, none at 0; a tab chooses the
        // schedule's kind and follows a kind chosen elsewhere.
        function test_tabsCountAndChooseTheKind() {
            loaded(1)
            accounts.current = bert
            var posts = findByName(findByName(view, "postsTab"), "tabBadge")
            var stories = findByName(findByName(view, "storiesTab"), "tabBadge")
            compare(posts.visible, false)
            bertSchedule.scheduledPostsCount = 2
            compare(posts.visible, true)
            compare(posts.number, 2)
            bertSchedule.notPostedPostsCount = 1
            compare(posts.number, 1)
            bertSchedule.scheduledStoriesCount = 4
            compare(stories.number, 4)
            mouseClick(findByName(view, "storiesTab"))
            compare(bertPeriod.filterType.type, 50)
            bertPeriod.setFilterType(1)
            compare(view.currentTab, 0)
            accounts.current = null
        }

        // The week's requests open the shared editor for the current account
        // in the side bar; an open side bar takes no drops on the week.
        function test_scheduleRequestsOpenTheEditor_data() {
            var day = new Date(2030, 0, 7)
            var cell = { objectName: "cell" }
            return [
                { tag: "day with photo", add: true, type: 1, date: day, image: "/photos/a.jpg",
                  opened: ["init", bert, 1, day] },
                { tag: "no day", add: true, type: 50, date: undefined, image: "",
                  opened: ["init", bert, 50, undefined] },
                { tag: "edit", add: false, publication: cell, opened: ["edit", bert, cell] },
            ]
        }
        function test_scheduleRequestsOpenTheEditor(data) {
            loaded(1)
            accounts.current = bert
            editor.image = ""
            var schedule = findByName(view, "scheduleView")
            compare(schedule.dropEnabled, true)
            if (data.add)
                schedule.addPublicationRequested(data.type, data.date, data.image)
            else
                schedule.editPublicationRequested(data.publication)
            compare(editor.opened.length, data.opened.length)
            for (var i = 0; i < data.opened.length; ++i)
                compare(editor.opened[i], data.opened[i])
            if (data.add)
                compare(editor.image, data.image)
            tryCompare(view, "sideBarShown", true, deadline)
            compare(schedule.dropEnabled, false)
            var feedback = signalSpy.createObject(root, { target: view, signalName: "feedbackRequested" })
            editor.feedbackRequested("problem")
            compare(feedback.count, 1)
            var sideBar = findByName(view, "sideBar")
            sideBar.sideBar.close()
            // Its veil takes clicks until it has faded out.
            tryCompare(sideBar, "visible", false, deadline)
            accounts.current = null
        }

        Component {
            id: signalSpy
            SignalSpy {}
        }
    }
}
