import QtQuick 2.15
import QtGraphicalEffects 1.15

// An image tinted in one colour; a fully transparent colour shows the image
// as it is.
Item {
    id: root

    property alias source: image.source
    property color color: "#000"
    property alias asynchronous: image.asynchronous
    property alias fillMode: image.fillMode
    property alias smooth: image.smooth
    property alias sourceSize: image.sourceSize
    readonly property alias status: image.status
    readonly property bool tinted: !Qt.colorEqual(color, "transparent")
    readonly property alias image: image
    readonly property alias overlay: overlay

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight

    Image {
        id: image
        anchors.fill: parent
        smooth: true
        visible: !root.tinted
    }

    ColorOverlay {
        id: overlay
        anchors.fill: parent
        source: image
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 1)
        opacity: root.color.a
        visible: root.tinted && image.status === Image.Ready
    }
}
