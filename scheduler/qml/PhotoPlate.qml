import QtQuick 2.15

// A dark plate under white text or icons drawn on a photo: as legible on
// the lightest photo as on the darkest.
Rectangle {
    id: plate

    property real padding: 4
    property alias spacing: row.spacing
    default property alias content: row.data

    implicitWidth: row.implicitWidth + 2 * padding
    implicitHeight: row.implicitHeight + 2 * padding
    width: implicitWidth
    height: implicitHeight
    radius: 4
    color: "#b3000000"

    Row {
        id: row
        x: plate.padding
        y: plate.padding
        spacing: 8
    }
}
