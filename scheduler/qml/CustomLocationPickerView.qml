import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtPositioning 5.15
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0 as Tandrel
import velquor.application 1.0 as App

// The location picker in the side panel: a map on the left; on the right the
// places found by scanning the visible area ("Manual") or the locations
// attached before ("Recent"), and the button that attaches the chosen one.
FocusScope {
    id: root

    property var viewModel: null
    property bool backAvailable: false
    readonly property var recent: viewModel ? viewModel.recentLocationsViewModel : null
    readonly property bool onManualPage: viewModel !== null && viewModel.page === App.CustomLocationPickerViewModel.ManualPage
    readonly property bool searching: viewModel !== null
                                      && viewModel.state === App.CustomLocationPickerViewModel.SearchingState
    readonly property bool applyEnabled: viewModel !== null && viewModel.applyAvailable
                                         && mapView.geocodeModel.status !== 2 /* GeocodeModel.Loading */
    readonly property alias mapView: mapView
    readonly property alias manualList: manualList
    readonly property alias recentList: recentList
    readonly property alias researchHint: researchHint
    // Where the map was at the last search.
    property var searchedCenter: null
    property real searchedZoom: -1

    signal popRequested
    signal closeRequested

    implicitWidth: 1000
    implicitHeight: 640

    function close() {
        if (backAvailable)
            popRequested()
        else
            closeRequested()
    }
    // The map's place and zoom for the next opening of the picker: a new
    // map would start at the account's position or, without one, far off
    // at the map's own default, which looks alike on plain tiles.
    function keepMapView() {
        if (viewModel)
            viewModel.keepMapView(mapView.map.center, mapView.map.zoomLevel)
    }
    function search() {
        if (!viewModel || !viewModel.searchAvailable)
            return
        researchHint.close()
        keepMapView()
        searchedCenter = QtPositioning.coordinate(mapView.map.center.latitude, mapView.map.center.longitude)
        searchedZoom = mapView.map.zoomLevel
        viewModel.searchLocations(mapView.map.visibleRegion)
    }
    function apply() {
        if (!applyEnabled)
            return
        viewModel.apply()
        viewModel.stopSearching()
        close()
    }
    function askClearRecent() {
        Tandrel.MessageDialog.title = qsTr("Do you want to remove all recent locations?")
        Tandrel.MessageDialog.text = qsTr("All information about the places from this list will be irretrievably lost.")
        Tandrel.MessageDialog.iconType = Mvvm.Dialog.QuestionIcon
        Tandrel.MessageDialog.iconSource = ""
        Tandrel.MessageDialog.buttons = [
            { text: qsTr("Remove All"), role: Mvvm.Dialog.DestructiveButton,
              callback: function () { if (root.recent) root.recent.clearRecentLocations() } },
            { text: qsTr("Cancel"), role: Mvvm.Dialog.RejectButton, callback: function () {} }
        ]
        Tandrel.MessageDialog.openDialog()
    }
    function scrollTo(row) {
        if (row < 0)
            return
        manualList.positionViewAtIndex(row, row > manualList.currentIndex ? ListView.End : ListView.Beginning)
        manualList.currentIndex = row
    }

    Component.onCompleted: {
        if (viewModel && viewModel.keptMapCenter.isValid) {
            mapView.map.zoomLevel = viewModel.keptMapZoomLevel
            mapView.map.center = viewModel.keptMapCenter
        }
    }
    Component.onDestruction: keepMapView()

    Connections {
        target: root.viewModel
        function onStateChanged() {
            if (root.searching || !root.onManualPage || root.searchedZoom < 0)
                return
            var center = mapView.map.center
            if (!root.searchedCenter || !root.searchedCenter.isValid || root.searchedCenter.distanceTo(center) > 1
                    || Math.abs(root.searchedZoom - mapView.map.zoomLevel) > 0.01)
                hintDelay.restart()
        }
    }
    Timer {
        id: hintDelay
        interval: 300
        onTriggered: if (!root.searching && root.onManualPage) researchHint.open()
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.themeLightBaseColor
    }

    Row {
        id: header
        x: 20
        y: 16
        height: 32
        spacing: 10
        Gui.IconButton {
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/image/back-arrow.png"
            onClicked: root.close()
        }
        Gui.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Places")
            font.bold: true
            font.pixelSize: Gui.Theme.textMetrics.largePixelSize
            color: Gui.Theme.palette.themeTextColor
        }
    }

    Tandrel.MapView {
        id: mapView
        objectName: "pickerMap"
        anchors.left: parent.left
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        anchors.right: side.left
        viewModel: root.viewModel ? root.viewModel.mapViewModel : null
        centerVisible: false
        // Where the last map of the picker was left, set on completion.
        preinitialized: root.viewModel !== null && root.viewModel.keptMapCenter.isValid
        controlEnabled: root.onManualPage
        autoFitViewPort: !root.onManualPage
        searchPlaceholder: qsTr("Move to")
        Component.onCompleted: map.minimumZoomLevel = 4
        mapItemView.model: !root.viewModel ? null : root.onManualPage ? root.viewModel.manualLocationsList
                                                                      : root.recent ? root.recent.selectedLocationModel : null
        mapItemView.delegate: Tandrel.CustomLocationMapPointView {
            selectable: root.onManualPage
            selectionAction: 0x0001 | 0x0002 /* ClearAndSelect */
            selectionModel: root.onManualPage && root.viewModel ? root.viewModel.manualLocationsSelection : null
            itemModel: root.onManualPage && root.viewModel ? root.viewModel.manualLocationsList : null
            onScrollRequested: root.scrollTo(root.viewModel.indexOf(object))
            onHoveredChanged: {
                if (hovered && object)
                    mapView.tooltip.show(this, object.title, object.description)
                else
                    mapView.tooltip.close()
            }
        }
    }

    Item {
        id: side
        objectName: "pickerSide"
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: 16
        anchors.bottom: parent.bottom
        width: 280

        Row {
            id: tabs
            x: 15
            spacing: 18
            Gui.TabLink {
                objectName: "manualTab"
                text: qsTr("Manual")
                selected: root.onManualPage
                onClicked: root.viewModel.page = App.CustomLocationPickerViewModel.ManualPage
            }
            Gui.TabLink {
                objectName: "recentTab"
                text: qsTr("Recent")
                selected: !root.onManualPage
                onClicked: root.viewModel.page = App.CustomLocationPickerViewModel.RecentPage
            }
        }

        // Manual page.
        Item {
            id: manualPage
            objectName: "manualPage"
            anchors.top: tabs.bottom
            anchors.topMargin: 12
            anchors.bottom: applyButton.top
            anchors.bottomMargin: 12
            width: parent.width
            visible: root.onManualPage
            readonly property int rows: manualList.count

            Column {
                objectName: "manualPlaceholder"
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 12
                visible: manualPage.rows === 0 && !root.searching
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/image/location-find.png"
                }
                Gui.Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Gui.Theme.palette.themeTextSecondaryColor
                    text: qsTr("Move to the location you want to search within, so that the area of interest is fully displayed on the map. ")
                          + qsTr("Click the Search button to start detecting the places available for search within the area.")
                }
            }
            Column {
                objectName: "searchingPlaceholder"
                anchors.centerIn: parent
                spacing: 12
                visible: manualPage.rows === 0 && root.searching
                Gui.Spinner { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                Gui.Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    color: Gui.Theme.palette.themeTextSecondaryColor
                    text: qsTr("Locations search…")
                }
            }
            ListView {
                id: manualList
                objectName: "manualList"
                anchors.top: parent.top
                anchors.bottom: manualButtons.top
                anchors.bottomMargin: 10
                width: parent.width
                clip: true
                visible: manualPage.rows > 0
                model: root.viewModel ? root.viewModel.manualLocationsList : null
                highlightMoveDuration: 200
                Controls.ScrollBar.vertical: Gui.ScrollBar {}
                delegate: Tandrel.CustomLocationView {
                    width: manualList.width
                    height: 40
                    viewModel: model.object
                    selectionLogic: manualLogic
                }
            }
            Gui.SelectionLogic {
                id: manualLogic
                itemView: manualList
                itemHeight: 40
                itemModel: root.viewModel ? root.viewModel.manualLocationsList : null
                selectionModel: root.viewModel ? root.viewModel.manualLocationsSelection : null
            }
            Row {
                id: manualButtons
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Gui.ShadowButton {
                    objectName: "searchButton"
                    visible: !root.searching && root.searchedZoom < 0
                    enabled: root.viewModel !== null && root.viewModel.searchAvailable
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    text: qsTr("Search")
                    onClicked: root.search()
                }
                Gui.ShadowButton {
                    id: researchButton
                    objectName: "researchButton"
                    visible: !root.searching && root.searchedZoom >= 0
                    enabled: root.viewModel !== null && root.viewModel.searchAvailable
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    text: qsTr("Re-search")
                    onClicked: root.search()
                }
                Gui.ShadowButton {
                    objectName: "stopButton"
                    visible: root.searching
                    text: qsTr("Stop")
                    onClicked: root.viewModel.stopSearching()
                    // The button's content is a row: the spinner follows
                    // the word, kept apart from it by its own margin.
                    Item {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20
                        height: 12
                        visible: manualPage.rows > 0
                        Gui.Spinner {
                            anchors.right: parent.right
                            width: 12
                            height: 12
                            running: parent.visible
                        }
                    }
                }
            }
        }

        // Recent page.
        Item {
            id: recentPage
            objectName: "recentPage"
            anchors.top: tabs.bottom
            anchors.topMargin: 12
            anchors.bottom: applyButton.top
            anchors.bottomMargin: 12
            width: parent.width
            visible: !root.onManualPage
            readonly property int rows: recentList.count

            Column {
                objectName: "recentPlaceholder"
                anchors.centerIn: parent
                width: parent.width - 40
                spacing: 12
                visible: recentPage.rows === 0
                Image {
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/image/location-find.png"
                }
                Gui.Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Gui.Theme.palette.themeTextSecondaryColor
                    text: qsTr("No location searches were recently performed.")
                }
            }
            ListView {
                id: recentList
                objectName: "recentList"
                anchors.top: parent.top
                anchors.bottom: clearButton.top
                anchors.bottomMargin: 10
                width: parent.width
                clip: true
                visible: recentPage.rows > 0
                model: root.recent ? root.recent.locationsListModel : null
                Controls.ScrollBar.vertical: Gui.ScrollBar {}
                delegate: Tandrel.CustomLocationView {
                    width: recentList.width
                    height: 40
                    viewModel: model.object
                    selected: root.recent !== null && root.recent.selectedIndex === index
                    onClicked: root.recent.selectedIndex = selected ? -1 : index
                }
            }
            Gui.ShadowButton {
                id: clearButton
                objectName: "clearRecentButton"
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                visible: recentPage.rows > 0
                text: qsTr("Clear the List")
                onClicked: root.askClearRecent()
            }
        }

        Gui.PrimaryButton {
            id: applyButton
            objectName: "applyButton"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            x: 15
            width: parent.width - 30
            height: 40
            text: qsTr("Apply")
            enabled: root.applyEnabled
            opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
            onClicked: root.apply()
        }
    }

    // Shown after a search when the map has moved since: the scan covered
    // the earlier area.
    Controls.Popup {
        id: researchHint
        objectName: "researchHint"
        parent: researchButton
        x: -width - 10
        y: (researchButton.height - height) / 2
        padding: 12
        closePolicy: Controls.Popup.NoAutoClose
        background: Rectangle {
            radius: 4
            color: Gui.Theme.palette.themeLightBaseColor
            border.color: Gui.Theme.palette.themeBorderColor
        }
        Column {
            width: 220
            spacing: 8
            Row {
                spacing: 6
                Image { source: "qrc:/image/refresh-small.png"; anchors.verticalCenter: parent.verticalCenter }
                Gui.Label { text: qsTr("Retry search?"); font.bold: true }
            }
            Gui.Label {
                width: parent.width
                wrapMode: Text.Wrap
                color: Gui.Theme.palette.themeTextSecondaryColor
                text: qsTr("Location search area cannot be changed while the search is performed. Retry the search and choose a new location")
            }
            Gui.PrimaryButton {
                objectName: "retryButton"
                text: qsTr("Retry")
                onClicked: root.search()
            }
        }
    }
}
