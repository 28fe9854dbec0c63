import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15
import velquor.gui 1.1 as Gui
import velquor.application 1.0 as App
import velquor.tandrel 1.0

// An interactive OpenStreetMap map with place search. Every request names
// the application in its User-Agent; the hosts come from the settings.
FocusScope {
    id: root

    property var viewModel: null
    property bool autoFitViewPort: false
    property bool preinitialized: false
    property alias centerVisible: centerPin.visible
    readonly property alias map: map
    property alias coordinate: map.center
    property alias copyrightsVisible: map.copyrightsVisible
    property bool zoomToCursor: false
    property alias zoomLevel: map.zoomLevel
    property var locales: plugin.locales
    property string searchPlaceholder: qsTr("Search places")
    property bool controlEnabled: true
    property alias mapItemView: itemView
    property alias tooltip: mapTooltip
    readonly property alias geocodeModel: geocodeModel
    readonly property alias searchField: searchField
    readonly property alias results: results
    property real mapScale: 0
    readonly property real defaultZoomLevel: 14

    function clampZoom(level) {
        return Math.max(map.minimumZoomLevel, Math.min(map.maximumZoomLevel, level))
    }

    // Zooms by a factor; with zoomToCursor the point under it stays put.
    function zoomBy(factor, point) {
        var keep = zoomToCursor && point !== undefined ? map.toCoordinate(point, false) : null
        map.zoomLevel = clampZoom(map.zoomLevel * factor)
        if (keep && keep.isValid)
            map.alignCoordinateToPoint(keep, point)
    }

    function glideTo(target, level) {
        glide.stop()
        glide.centerFrom = map.center
        glide.centerTo = target
        glide.zoomTo = clampZoom(level)
        glide.restart()
    }

    function processWheel(wheel) {
        var dy = wheel.angleDelta.y
        if (dy === 0 || !controlEnabled) {
            wheel.accepted = false
            return
        }
        var factor = Math.pow(1.0003, Math.abs(dy))
        zoomBy(dy > 0 ? factor : 1 / factor, Qt.point(wheel.x, wheel.y))
    }

    function processDoubleClick(point) {
        if (!controlEnabled)
            return
        glideTo(map.toCoordinate(point, false), Math.max(0.95 * map.maximumZoomLevel, map.zoomLevel))
    }

    function updateViewPort() {
        if (viewModel)
            viewModel.mapViewPort = map.visibleRegion
        var top = map.toCoordinate(Qt.point(0, 0), false)
        var bottom = map.toCoordinate(Qt.point(0, map.height), false)
        if (top.isValid && bottom.isValid && map.height > 0) {
            var metres = top.distanceTo(bottom)
            mapScale = metres > 0 ? map.height / metres : 0
        }
    }

    function chooseResult(index) {
        var location = geocodeModel.get(index)
        if (!location)
            return
        // A copy: the result goes away with the model's reset below.
        var target = QtPositioning.coordinate(location.coordinate.latitude, location.coordinate.longitude)
        searchField.quiet = true
        searchField.text = ""
        searchField.quiet = false
        geocodeModel.reset()
        glideTo(target, map.zoomLevel)
        map.forceActiveFocus()
    }

    Component.onCompleted: {
        if (viewModel)
            viewModel.initialize()
        if (!preinitialized && viewModel && viewModel.userLocation && viewModel.userLocation.isValid) {
            map.center = viewModel.userLocation
            map.zoomLevel = defaultZoomLevel
        }
    }
    Component.onDestruction: if (viewModel) viewModel.mapClosed()

    Plugin {
        id: plugin
        name: "osm"
        PluginParameter { name: "osm.useragent"; value: App.MapEndpoints.userAgent }
        PluginParameter { name: "osm.mapping.providersrepository.disabled"; value: true }
        PluginParameter { name: "osm.mapping.custom.host"; value: App.MapEndpoints.tileUrl }
        PluginParameter { name: "osm.mapping.cache.directory"; value: App.MapEndpoints.cacheDirectory }
        PluginParameter { name: "osm.geocoding.host"; value: App.MapEndpoints.geocodingHost }
        PluginParameter { name: "osm.places.host"; value: App.MapEndpoints.placesHost }
        PluginParameter { name: "osm.routing.host"; value: App.MapEndpoints.routingHost }
    }

    Map {
        id: map
        objectName: "map"
        anchors.fill: parent
        plugin: plugin
        zoomLevel: root.defaultZoomLevel
        copyrightsVisible: true
        gesture.enabled: root.controlEnabled
        gesture.acceptedGestures: MapGestureArea.PanGesture | MapGestureArea.FlickGesture
        focus: true

        // Tiles always come from the configured server ("Custom URL Map").
        function useConfiguredTiles() {
            for (var i = 0; i < supportedMapTypes.length; ++i) {
                if (supportedMapTypes[i].style === MapType.CustomMap) {
                    activeMapType = supportedMapTypes[i]
                    return
                }
            }
        }
        onSupportedMapTypesChanged: useConfiguredTiles()
        Component.onCompleted: useConfiguredTiles()
        onMapReadyChanged: if (mapReady && root.viewModel) root.viewModel.mapOpened()
        onCenterChanged: root.updateViewPort()
        onZoomLevelChanged: root.updateViewPort()
        onHeightChanged: root.updateViewPort()

        MapItemView {
            id: itemView
            onModelChanged: if (root.autoFitViewPort) map.fitViewportToMapItems()
        }

        PinchArea {
            anchors.fill: parent
            enabled: root.controlEnabled
            property real startZoom: 0
            onPinchStarted: startZoom = map.zoomLevel
            onPinchUpdated: map.zoomLevel = root.clampZoom(startZoom + Math.log(pinch.scale) / Math.LN2)
        }
    }

    // Wheel turns and double clicks over the map. A single press goes on to
    // the map's panning; only the second press of a double click stays here.
    MouseArea {
        id: wheelArea
        objectName: "wheelArea"
        anchors.fill: map
        property double lastPress: 0
        onWheel: root.processWheel(wheel)
        onPressed: {
            var now = Date.now()
            mouse.accepted = now - lastPress < Qt.styleHints.mouseDoubleClickInterval
            lastPress = now
        }
        onDoubleClicked: root.processDoubleClick(Qt.point(mouse.x, mouse.y))
    }

    ParallelAnimation {
        id: glide
        property var centerFrom: QtPositioning.coordinate()
        property var centerTo: QtPositioning.coordinate()
        property real zoomTo
        property real progress: 0
        onProgressChanged: {
            if (!centerFrom || !centerTo || !centerFrom.isValid || !centerTo.isValid)
                return
            map.center = QtPositioning.coordinate(
                        centerFrom.latitude + (centerTo.latitude - centerFrom.latitude) * progress,
                        centerFrom.longitude + (centerTo.longitude - centerFrom.longitude) * progress)
        }
        NumberAnimation { target: glide; property: "progress"; from: 0; to: 1; duration: 400; easing.type: Easing.Linear }
        NumberAnimation { target: map; property: "zoomLevel"; to: glide.zoomTo; duration: 400; easing.type: Easing.InOutQuad }
    }

    Image {
        id: centerPin
        visible: false
        source: "qrc:/image/location.png"
        x: map.width / 2 - width / 2
        y: map.height / 2 - height
    }

    PlusMinusMapButtons {
        id: zoomButtons
        objectName: "zoomButtons"
        anchors.right: parent.right
        anchors.rightMargin: 15
        anchors.bottom: parent.verticalCenter
        anchors.bottomMargin: 35
        // A read-only map has no controls to offer.
        visible: root.controlEnabled
        plusEnabled: map.zoomLevel < map.maximumZoomLevel
        minusEnabled: map.zoomLevel > map.minimumZoomLevel
        onPlusClicked: root.zoomBy(1.03)
        onMinusClicked: root.zoomBy(1 / 1.03)
    }

    Rectangle {
        anchors.top: zoomButtons.bottom
        anchors.topMargin: 10
        anchors.right: zoomButtons.right
        width: 40
        height: 40
        radius: 3
        visible: root.controlEnabled
        color: Gui.Theme.palette.themeLightBaseColor
        Gui.IconButton {
            objectName: "findLocation"
            anchors.fill: parent
            enabled: root.controlEnabled && root.viewModel !== null && root.viewModel.detectedLocation !== undefined
                     && root.viewModel.detectedLocation.isValid
            opacity: enabled ? 1 : 0.4
            iconSource: "qrc:/image/location-find.png"
            onClicked: root.glideTo(root.viewModel.detectedLocation, map.zoomLevel)
        }
    }

    GeocodeModel {
        id: geocodeModel
        plugin: plugin
        limit: 5
        autoUpdate: false
        onStatusChanged: {
            if (status === GeocodeModel.Loading)
                searchField.contentState = Gui.TextFieldStates.LoadingState
            else if (status === GeocodeModel.Error) {
                searchField.errorStateTooltip = errorString
                searchField.contentState = Gui.TextFieldStates.ErrorState
            } else
                searchField.contentState = Gui.TextFieldStates.DefaultState
        }
    }

    Gui.TextField {
        id: searchField
        objectName: "searchField"
        property bool quiet: false
        x: 15
        y: 15
        width: 255
        height: 40
        visible: root.controlEnabled
        placeholderText: root.searchPlaceholder
        onTextChanged: {
            if (quiet || !activeFocus)
                return
            results.currentIndex = -1
            if (text.length === 0) {
                geocodeModel.reset()
                return
            }
            geocodeModel.query = text
            geocodeModel.update()
        }
        Keys.onDownPressed: results.currentIndex = Math.min(results.count - 1, results.currentIndex + 1)
        Keys.onUpPressed: results.currentIndex = Math.max(0, results.currentIndex - 1)
        Keys.onReturnPressed: if (results.visible && results.currentIndex >= 0) root.chooseResult(results.currentIndex)
        Keys.onEnterPressed: if (results.visible && results.currentIndex >= 0) root.chooseResult(results.currentIndex)
        Keys.onEscapePressed: map.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: results
        visible: results.visible
        color: Gui.Theme.palette.themeLightBaseColor
        border.color: Gui.Theme.palette.themeBorderColor
        radius: 3
    }
    ListView {
        id: results
        objectName: "results"
        anchors.top: searchField.bottom
        anchors.left: searchField.left
        width: searchField.width
        height: count * 40
        visible: searchField.activeFocus && searchField.text.length > 0 && count > 0
        interactive: false
        currentIndex: -1
        model: geocodeModel
        delegate: Rectangle {
            readonly property var parts: locationData.address.text.split(",")
            width: results.width
            height: 40
            color: ListView.isCurrentItem ? Gui.Theme.palette.themeListHoveredColor : "transparent"
            Column {
                x: 10
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                Gui.Label {
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: parts.slice(0, 2).join(",").trim()
                }
                Gui.Label {
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    text: parts.slice(2).join(",").trim()
                    color: Gui.Theme.palette.themeTextSecondaryColor
                    font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
                }
            }
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                onEntered: results.currentIndex = index
                onClicked: root.chooseResult(index)
            }
        }
    }

    MapTooltip {
        id: mapTooltip
    }
}
