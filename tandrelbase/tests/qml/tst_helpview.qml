import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 600
    height: 700

    QtObject {
        id: fakeHelp
        property int opened: 0
        property var feedbackViewModel: QtObject {
            property int mark: 2
            property bool problemReport: false
            property bool available: true
            function reset() {}
        }
        property var shortcutListViewModel: null
        property var addressless: []
        function canShow(action) { return addressless.indexOf(action) < 0 }
        function showHelpCenter() { ++opened }
        function showGettingStarted() { ++opened }
        function showWebinars() { ++opened }
        function showPrivacy() { ++opened }
    }

    Component {
        id: helpComponent
        HelpView {}
    }

    TestCase {
        name: "HelpView"
        when: windowShown

        function tile(view, index) { return findChild(view, "tile" + index) }

        function test_tilesWithoutViewModel() {
            var view = createTemporaryObject(helpComponent, host)
            compare(view.title, "Help & Feedback")
            compare(view.backButtonVisible, false)
            // No link and no form without a view model; the shortcuts need none.
            for (var i = 0; i < 5; ++i)
                verify(!tile(view, i).enabled, "tile " + i)
            mouseClick(tile(view, 4))
            compare(view.currentIndex, 0)
            mouseClick(tile(view, 5))
            tryCompare(view, "currentIndex", 2, deadline)
            compare(view.title, "Keyboard Shortcuts")
        }

        function test_linkTilesCallTheViewModel() {
            var view = createTemporaryObject(helpComponent, host, { viewModel: fakeHelp })
            fakeHelp.opened = 0
            for (var i = 0; i < 4; ++i) {
                verify(tile(view, i).enabled)
                mouseClick(tile(view, i))
            }
            compare(fakeHelp.opened, 4)
            compare(view.currentIndex, 0)
            mouseClick(tile(view, 4))
            tryCompare(view, "currentIndex", 1, deadline)
            compare(view.title, "Send Feedback")
            verify(view.backButtonVisible)
            view.backRequested()
            compare(view.currentIndex, 0)
            fakeHelp.feedbackViewModel.problemReport = true
            view.showFeedback()
            compare(view.title, "Report Problem")
            compare(view.implicitHeight, view.currentPage.implicitHeight + view.headerHeight)
        }

        function test_tilesWithoutAddressAreDisabled() {
            fakeHelp.addressless = ["showGettingStarted", "showWebinars"]
            var view = createTemporaryObject(helpComponent, host, { viewModel: fakeHelp })
            fakeHelp.opened = 0
            var expected = [true, false, false, true]
            for (var i = 0; i < 4; ++i) {
                compare(tile(view, i).enabled, expected[i], "link tile " + i)
                mouseClick(tile(view, i))
            }
            compare(fakeHelp.opened, 2)
            fakeHelp.addressless = []
        }

        // The form's answers need the feedback address: without it the
        // form's tile stays off and a click leaves the menu shown.
        function test_feedbackTileNeedsAnAddress() {
            fakeHelp.feedbackViewModel.available = false
            var view = createTemporaryObject(helpComponent, host, { viewModel: fakeHelp })
            verify(!tile(view, 4).enabled)
            mouseClick(tile(view, 4))
            compare(view.currentIndex, 0)
            verify(tile(view, 5).enabled)
            fakeHelp.feedbackViewModel.available = true
        }
    }
}
