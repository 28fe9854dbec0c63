import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"

// The week view over a fake schedule: the first-run hint, which days take a
// new publication, and the period text.
Item {
    id: root
    width: 1200
    height: 1100

    readonly property date today: new Date(2026, 11, 16, 10, 0)

    Component {
        id: dayFilter
        ListModel { property date date }
    }
    QtObject {
        id: period
        property var filterType: ({ type: 1, isPost: true, isStory: false })
        property date periodBegin: new Date(2026, 11, 14)
        property date periodEnd: new Date(2026, 11, 20)
        property bool moveNextAvailable: true
        property bool movePreviousAvailable: false
        property bool moveToThisWeekAvailable: false
        property var dateFilters: []
        property int nextMoves: 0
        function moveToNextWeek() { nextMoves += 1 }
        function moveToPreviousWeek() {}
        function moveToThisWeek() {}
    }
    QtObject {
        id: schedule
        property var period: period
        property var mobilePreview: null
        property int scheduledPostsCount: 0
        property int scheduledStoriesCount: 0
        property int notPostedPostsCount: 0
        property int notPostedStoriesCount: 0
        signal feedbackRequested(string problem)
        function localFile(url) { return String(url).replace("file://", "") }
    }
    QtObject {
        id: anna
        property string username: "anna"
        property string picture: ""
        property int tokenState: 0
        property var scheduleViewModel: schedule
    }

    ScheduleView {
        id: view
        anchors.fill: parent
        viewModel: anna
        today: root.today
        runCount: 3
    }

    SignalSpy {
        id: requests
        target: view
        signalName: "addPublicationRequested"
    }

    TestCase {
        name: "ScheduleView"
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

        function initTestCase() {
            var days = []
            for (var i = 0; i < 7; ++i)
                days.push(dayFilter.createObject(root, { date: new Date(2026, 11, 14 + i) }))
            period.dateFilters = days
        }

        function init() {
            requests.clear()
            view.runCount = 3
            view.dropEnabled = true
            view.firstRunHint.dismissed = false
            schedule.scheduledPostsCount = 0
        }

        function test_firstRunHint() {
            var hint = view.firstRunHint
            compare(hint.visible, false)
            view.runCount = 0
            compare(hint.visible, true)
            // Its words name the button as it is drawn.
            verify(findByName(hint.contentItem, "firstRunText").text.indexOf("“Add New Post”") >= 0)
            mouseClick(findByName(hint.contentItem, "firstRunSchedule"))
            compare(hint.visible, false)
            compare(requests.count, 1)
            compare(requests.signalArguments[0][0], 1)
            compare(requests.signalArguments[0][1], undefined)
            compare(requests.signalArguments[0][2], "")
        }

        // The hint has a room of its own below the days: no day, however
        // far scrolled, lies under it. A press on a day closes it for good
        // and still reaches the day.
        function test_firstRunHintCoversNoDayAndGoesAtAPressOutside() {
            var hint = view.firstRunHint
            view.runCount = 0
            tryCompare(hint, "opened", true, deadline)
            var days = findByName(view, "days")
            var daysBottom = days.mapToItem(null, 0, days.height).y
            verify(hint.background.mapToItem(null, 0, 0).y >= daysBottom, "hint below the days")
            mouseClick(findByName(view, "day" + 3), 400, 40)
            compare(hint.visible, false)
            compare(requests.count, 1)
            compare(requests.signalArguments[0][1].getDate(), 17)
            // Gone for the run, also once the week is uncovered again.
            view.dropEnabled = false
            view.dropEnabled = true
            compare(hint.visible, false)
        }

        // While something covers the week the hint waits; the first
        // publication ends it for good.
        function test_firstRunHintWaitsThenGoesWithTheFirstPublication() {
            var hint = view.firstRunHint
            view.runCount = 0
            compare(hint.visible, true)
            view.dropEnabled = false
            compare(hint.visible, false)
            view.dropEnabled = true
            compare(hint.visible, true)
            schedule.scheduledPostsCount = 1
            compare(hint.visible, false)
            schedule.scheduledPostsCount = 0
            compare(hint.visible, false)
        }

        // Monday and Tuesday are past on Wednesday the 16th.
        function test_daysFromTodayOn_data() {
            return [
                { tag: "past Monday", day: 0, open: false, name: "Mon" },
                { tag: "past Tuesday", day: 1, open: false, name: "Tue" },
                { tag: "today", day: 2, open: true, name: "Today" },
                { tag: "Sunday", day: 6, open: true, name: "Sun" },
            ]
        }
        function test_daysFromTodayOn(data) {
            var row = findByName(view, "day" + data.day)
            verify(row)
            compare(findByName(row, "dayName").text, data.name)
            compare(findByName(row, "dayNumber").text, String(14 + data.day))
            compare(findByName(row, "dayDrop").enabled, data.open)
            mouseClick(row, 400, 60)
            compare(requests.count, data.open ? 1 : 0)
            if (data.open)
                compare(requests.signalArguments[0][1].getDate(), 14 + data.day)
            // Nothing takes a drop or a click while drops are off (a popup is open).
            view.dropEnabled = false
            compare(findByName(row, "dayDrop").enabled, false)
            mouseClick(row, 400, 60)
            compare(requests.count, data.open ? 1 : 0)
        }

        function test_periodText_data() {
            return [
                { tag: "one year", begin: new Date(2026, 11, 14), end: new Date(2026, 11, 20), text: "14 Dec - 20 Dec, 2026" },
                { tag: "two years", begin: new Date(2026, 11, 28), end: new Date(2027, 0, 3), text: "28 Dec, 2026 - 03 Jan, 2027" },
            ]
        }
        function test_periodText(data) {
            period.periodBegin = data.begin
            period.periodEnd = data.end
            compare(findByName(view, "periodText").text, data.text)
            period.periodBegin = new Date(2026, 11, 14)
            period.periodEnd = new Date(2026, 11, 20)
        }

        function test_weekButtonsFollowAvailability() {
            var next = findByName(view, "nextWeek")
            var previous = findByName(view, "previousWeek")
            compare(next.enabled, true)
            compare(previous.enabled, false)
            period.moveNextAvailable = false
            compare(next.enabled, false)
            period.moveNextAvailable = true
            view.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(period.nextMoves, 1)
        }

        // The floating buttons sit in a band of their own: no card of the
        // days, however far scrolled, lies under them.
        function test_buttonsCoverNoDay() {
            var days = findByName(view, "days")
            var bottom = days.mapToItem(null, 0, days.height).y
            var buttons = ["addButton", "previewButton"]
            for (var i = 0; i < buttons.length; ++i) {
                var button = findByName(view, buttons[i])
                verify(button.mapToItem(null, 0, 0).y >= bottom, buttons[i])
            }
        }

        function test_addButtonFollowsTheKind() {
            var add = findByName(view, "addButton")
            compare(add.text, "Add New Post")
            period.filterType = { type: 50, isPost: false, isStory: true }
            compare(add.text, "Add New Story")
            compare(findByName(view, "previewButton").visible, false)
            period.filterType = { type: 1, isPost: true, isStory: false }
        }
    }
}
