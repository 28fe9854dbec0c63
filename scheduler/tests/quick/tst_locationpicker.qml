import QtQuick 2.15
import QtQml.Models 2.15
import QtPositioning 5.15
import QtTest 1.15
import velquor.application 1.0 as App
import "qrc:/qml"

// The location picker's view over QtObject fakes: which buttons each state
// offers, apply gated per page, the search handing over the visible region,
// the next picker's map opening where the search was, and the re-search hint
// once the map moved after a search.
Item {
    id: root
    width: 1200
    height: 800

    ListModel { id: manualRows }
    ListModel { id: recentRows }
    ListModel { id: selectedRecent }
    ItemSelectionModel { id: manualSelection; model: manualRows }

    QtObject {
        id: mapModel
        property var mapViewPort: QtPositioning.shape()
        property var userLocation: QtPositioning.coordinate(52.52, 13.405)
        property var detectedLocation: QtPositioning.coordinate()
        property bool defaultTileServerAvailable: true
        function initialize() {}
        function mapOpened() {}
        function mapClosed() {}
    }
    QtObject {
        id: recentModel
        property int selectedIndex: -1
        property var locationsListModel: recentRows
        property var selectedLocationModel: selectedRecent
        property int cleared: 0
        function clearRecentLocations() { cleared++ }
    }
    QtObject {
        id: pickerModel
        property int page: App.CustomLocationPickerViewModel.ManualPage
        property int state: App.CustomLocationPickerViewModel.DefaultState
        property bool searchAvailable: true
        property bool applyAvailable: false
        property var mapViewModel: mapModel
        property var manualLocationsList: manualRows
        property var manualLocationsSelection: manualSelection
        property var recentLocationsViewModel: recentModel
        property var calls: []
        property var regions: []
        property var keptMapCenter: QtPositioning.coordinate()
        property real keptMapZoomLevel: 0
        function keepMapView(center, zoomLevel) { keptMapCenter = center; keptMapZoomLevel = zoomLevel }
        function searchLocations(region) { regions = regions.concat([region]); calls = calls.concat(["search"]) }
        function stopSearching() { calls = calls.concat(["stop"]) }
        function apply() { calls = calls.concat(["apply"]) }
        function indexOf(item) { return -1 }
    }

    CustomLocationPickerView {
        id: view
        anchors.fill: parent
        viewModel: pickerModel
    }

    Component {
        id: laterView
        CustomLocationPickerView {
            anchors.fill: parent
            viewModel: pickerModel
        }
    }

    SignalSpy { id: closed; target: view; signalName: "closeRequested" }
    SignalSpy { id: popped; target: view; signalName: "popRequested" }

    function item(name) {
        return findChild(view, name)
    }
    function findChild(parent, name) {
        if (!parent)
            return null
        var children = parent.children !== undefined ? parent.children : []
        for (var i = 0; i < children.length; ++i) {
            if (children[i].objectName === name)
                return children[i]
            var found = findChild(children[i], name)
            if (found)
                return found
        }
        return null
    }

    TestCase {
        name: "LocationPickerView"
        when: windowShown

        function init() {
            pickerModel.page = App.CustomLocationPickerViewModel.ManualPage
            pickerModel.state = App.CustomLocationPickerViewModel.DefaultState
            pickerModel.searchAvailable = true
            pickerModel.applyAvailable = false
            pickerModel.calls = []
            pickerModel.regions = []
            view.searchedZoom = -1
            view.backAvailable = false
            view.researchHint.close()
            closed.clear()
            popped.clear()
        }

        function test_buttonsFollowTheState() {
            var search = item("searchButton")
            verify(search.visible)
            verify(search.enabled)
            verify(item("manualPlaceholder").visible)
            verify(!item("stopButton").visible)
            pickerModel.searchAvailable = false
            verify(!search.enabled)
            mouseClick(search)
            compare(pickerModel.calls, [])

            pickerModel.searchAvailable = true
            mouseClick(search)
            compare(pickerModel.calls, ["search"])
            verify(pickerModel.regions[0].isValid)
            pickerModel.state = App.CustomLocationPickerViewModel.SearchingState
            verify(!search.visible)
            verify(item("stopButton").visible)
            verify(item("searchingPlaceholder").visible)
            mouseClick(item("stopButton"))
            compare(pickerModel.calls, ["search", "stop"])
            pickerModel.state = App.CustomLocationPickerViewModel.DefaultState
            // Once searched, the search is offered again as "Re-search".
            verify(!search.visible)
            verify(item("researchButton").visible)
        }

        function test_applyIsGatedAndCloses() {
            var apply = item("applyButton")
            verify(!apply.enabled)
            mouseClick(apply)
            compare(pickerModel.calls, [])
            pickerModel.applyAvailable = true
            verify(apply.enabled)
            mouseClick(apply)
            compare(pickerModel.calls, ["apply", "stop"])
            compare(closed.count, 1)

            // Opened from the editor, it goes back there.
            view.backAvailable = true
            mouseClick(apply)
            compare(popped.count, 1)
            compare(closed.count, 1)

            // The Recent page has its own list; apply follows the model.
            mouseClick(item("recentTab"))
            compare(pickerModel.page, App.CustomLocationPickerViewModel.RecentPage)
            verify(item("recentPlaceholder").visible)
            verify(!item("manualPage").visible)
            // Its map only shows the chosen place: no zoom to offer.
            var zoom = findChild(view.mapView, "zoomButtons")
            verify(!zoom.visible)
            verify(!findChild(view.mapView, "findLocation").visible)
            pickerModel.applyAvailable = false
            verify(!apply.enabled)
            mouseClick(item("manualTab"))
            compare(pickerModel.page, App.CustomLocationPickerViewModel.ManualPage)
            verify(zoom.visible)
        }

        // A search keeps where the map was; the next picker's map opens
        // there, not at the account's position.
        function test_nextPickerOpensWhereTheSearchWas() {
            var searched = QtPositioning.coordinate(48.8566, 2.3522)
            view.mapView.map.zoomLevel = 15
            view.mapView.coordinate = searched
            mouseClick(item("searchButton"))
            verify(pickerModel.keptMapCenter.distanceTo(searched) < 1)
            compare(pickerModel.keptMapZoomLevel, 15)
            var later = createTemporaryObject(laterView, root)
            verify(later)
            tryVerify(function() { return later.mapView.map.center.distanceTo(searched) < 1 }, deadline)
            compare(later.mapView.map.zoomLevel, 15)
        }

        function test_researchHintAfterTheMapMoved() {
            mouseClick(item("searchButton"))
            pickerModel.state = App.CustomLocationPickerViewModel.SearchingState
            view.mapView.coordinate = QtPositioning.coordinate(52.53, 13.42)
            pickerModel.state = App.CustomLocationPickerViewModel.DefaultState
            tryVerify(function() { return view.researchHint.opened }, deadline)
            mouseClick(findChild(view.researchHint.contentItem, "retryButton"))
            compare(pickerModel.calls, ["search", "search"])
            tryVerify(function() { return !view.researchHint.opened }, deadline)
        }
    }
}
