import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 500
    height: 700

    Component {
        id: centreComponent
        UserNotificationCenterView { width: 345; height: 600 }
    }

    TestCase {
        name: "UserNotificationCenterView"
        when: windowShown

        function test_twoNewestShownNewestLowest() {
            var view = createTemporaryObject(centreComponent, host)
            views.clear()
            tryCompare(view, "count", 0, deadline)
            views.push(3, "First", "one", "a")
            views.push(1, "Second", "two", "b")
            views.push(2, "Third", "three <b>plain</b>", "c")
            tryCompare(view, "count", 3, deadline)
            var list = view.list
            var rows = []
            for (var i = 0; i < 3; ++i)
                rows.push(list.itemAtIndex(i))
            verify(rows[0].visible)
            verify(rows[1].visible)
            verify(!rows[2].visible)
            compare(rows[0].titleText, "Third")
            compare(rows[0].descriptionText, "three <b>plain</b>")
            verify(rows[0].y > rows[1].y)
        }

        function test_closeFadesThenRemoves() {
            var view = createTemporaryObject(centreComponent, host)
            views.clear()
            tryCompare(view, "count", 0, deadline)
            views.push(0, "Message", "From the feed", "m")
            tryCompare(view, "count", 1, deadline)
            mouseClick(findChild(view.list.itemAtIndex(0), "close"))
            tryCompare(view, "count", 0, deadline)
        }
    }
}
