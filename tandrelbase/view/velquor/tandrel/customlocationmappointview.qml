import QtQuick 2.15
import QtLocation 5.15
import QtPositioning 5.15
import QtQml.Models 2.15
import velquor.base 1.0 as Base

// A pin on the map for one row of a location list.
MapQuickItem {
    id: root

    property var selectionModel: null
    property bool selectable: true
    property int selectionAction: ItemSelectionModel.Toggle
    property bool selected: false
    property var itemModel: null
    readonly property bool hovered: area.containsMouse
    readonly property int row: typeof index !== "undefined" ? index : -1
    property bool shown: true

    signal scrollRequested

    function rowIndex() {
        return itemModel ? itemModel.index(row, 0) : null
    }
    function refresh() {
        var rowSelected = selectionModel !== null && itemModel !== null && selectionModel.isSelected(rowIndex())
        selected = !selectable || rowSelected
        shown = (coordinate.isValid && selectable) || selectionModel === null || rowSelected
    }

    coordinate: typeof object !== "undefined" && object ? object.coordinate : QtPositioning.coordinate()
    anchorPoint.x: image.width / 2
    anchorPoint.y: image.height
    visible: shown
    Component.onCompleted: refresh()
    onCoordinateChanged: refresh()

    Connections {
        target: root.selectionModel
        ignoreUnknownSignals: true
        function onSelectionChanged() { root.refresh() }
    }

    sourceItem: Image {
        id: image
        source: root.selected ? "qrc:/image/location.png"
                              : root.hovered ? "qrc:/image/location-gray-hovered.png" : "qrc:/image/location-gray.png"
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                if (!root.selectable || !root.selectionModel || !root.itemModel)
                    return
                root.selectionModel.select(root.rowIndex(), root.selectionAction)
                if (root.selectionModel.isSelected(root.rowIndex()))
                    root.scrollRequested()
            }
        }
    }
}
