import QtQuick 2.15
import QtTest 1.15
import QtPositioning 5.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 800
    height: 600

    QtObject {
        id: fake
        property var userLocation: QtPositioning.coordinate(52.52, 13.40)
        property var detectedLocation: QtPositioning.coordinate()
        property bool defaultTileServerAvailable: true
        property var mapViewPort
        property int initialized: 0
        property int closed: 0
        function initialize() { ++initialized }
        function mapOpened() {}
        function mapClosed() { ++closed }
    }


    Component {
        id: mapComponent
        MapView { anchors.fill: parent; viewModel: fake }
    }

    TestCase {
        name: "MapView"
        when: windowShown

        function test_startsOnTheUsersLocation() {
            var before = fake.initialized
            var view = createTemporaryObject(mapComponent, host)
            compare(fake.initialized, before + 1)
            fuzzyCompare(view.coordinate.latitude, 52.52, 0.001)
            compare(view.zoomLevel, 14)
            verify(view.mapScale > 0)
            var closed = fake.closed
            view.destroy()
            tryCompare(fake, "closed", closed + 1, deadline)
        }

        function test_requestsNameTheApplication() {
            var view = createTemporaryObject(mapComponent, host)
            tryVerify(function () {
                return views.mapRequests().some(function (r) { return r.indexOf("/tiles/14/") === 0 })
            }, deadline)
            var field = view.searchField
            field.forceActiveFocus()
            field.text = "Berlin"
            tryVerify(function () {
                return views.mapRequests().some(function (r) { return r.indexOf("/search") === 0 })
            }, deadline)
            var requests = views.mapRequests()
            for (var i = 0; i < requests.length; ++i) {
                verify(requests[i].endsWith(" TandrelScheduler/1.2.3"), requests[i])
                if (requests[i].indexOf("/search") === 0)
                    verify(requests[i].indexOf("q=Berlin") > 0, requests[i])
            }
            tryCompare(view.results, "count", 1, deadline)
            verify(view.results.visible)
            keyClick(Qt.Key_Down)
            compare(view.results.currentIndex, 0)
            keyClick(Qt.Key_Return)
            compare(field.text, "")
            tryCompare(view.coordinate, "latitude", 52.5163, deadline)
        }

        function test_wheel() {
            var view = createTemporaryObject(mapComponent, host)
            var start = view.zoomLevel
            mouseWheel(view, 400, 300, 0, 120)
            fuzzyCompare(view.zoomLevel, start * Math.pow(1.0003, 120), 1e-6)
            mouseWheel(view, 400, 300, 0, -240)
            fuzzyCompare(view.zoomLevel, start * Math.pow(1.0003, 120) / Math.pow(1.0003, 240), 1e-6)
            // A sideways turn leaves the zoom alone.
            var zoom = view.zoomLevel
            mouseWheel(view, 400, 300, 120, 0)
            compare(view.zoomLevel, zoom)
        }

        function test_plusMinusButtons() {
            var view = createTemporaryObject(mapComponent, host)
            var start = view.zoomLevel
            mouseClick(findChild(view, "plus"))
            fuzzyCompare(view.zoomLevel, start * 1.03, 1e-6)
            mouseClick(findChild(view, "minus"))
            fuzzyCompare(view.zoomLevel, start, 1e-6)
            verify(!findChild(view, "findLocation").enabled)
        }

        function test_doubleClickZoomsIn() {
            var view = createTemporaryObject(mapComponent, host)
            view.zoomLevel = 3
            mouseDoubleClickSequence(view, 200, 150)
            tryCompare(view, "zoomLevel", 0.95 * view.map.maximumZoomLevel, deadline)
        }
    }
}
