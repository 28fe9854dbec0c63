import QtQuick 2.15

// An image tinted in one colour; a fully transparent colour shows the image
// as it is. The tint is painted, not a shader effect: Qt Quick's software
// renderer draws no shader effects at all.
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
        onPaintedWidthChanged: overlay.requestPaint()
        onPaintedHeightChanged: overlay.requestPaint()
        onStatusChanged: overlay.requestPaint()
    }

    // The image's silhouette filled with the colour at full strength; the
    // colour's alpha is the layer's opacity.
    Canvas {
        id: overlay
        readonly property color color: Qt.rgba(root.color.r, root.color.g, root.color.b, 1)
        anchors.fill: parent
        opacity: root.color.a
        visible: root.tinted && image.status === Image.Ready
        onColorChanged: requestPaint()
        onVisibleChanged: requestPaint()
        // The canvas keeps its own copy of the picture, loaded apart from the
        // Image's: until that has loaded, drawing paints nothing.
        onImageLoaded: requestPaint()
        onPaint: {
            var context = getContext("2d");
            context.reset();
            if (!visible)
                return;
            // A picture at hand loads at once; otherwise onImageLoaded
            // paints again.
            if (!isImageLoaded(image.source))
                loadImage(image.source);
            if (!isImageLoaded(image.source))
                return;
            context.drawImage(image.source, (width - image.paintedWidth) / 2, (height - image.paintedHeight) / 2,
                              image.paintedWidth, image.paintedHeight);
            context.globalCompositeOperation = "source-in";
            context.fillStyle = color;
            context.fillRect(0, 0, width, height);
        }
    }
}
