import QtQuick 2.15
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui

// An image cut to a circle; a placeholder circle covers it until it is
// drawn, then fades away. The circle is painted, not a shader effect: Qt
// Quick's software renderer draws no shader effects at all.
Item {
    id: root

    property alias source: image.source
    readonly property alias status: image.status

    // Loads the picture and lays it out (centred and cropped); the canvas
    // draws it.
    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(root.width * Screen.devicePixelRatio, root.height * Screen.devicePixelRatio)
        visible: false
        onPaintedWidthChanged: picture.requestPaint()
        onPaintedHeightChanged: picture.requestPaint()
    }

    Canvas {
        id: picture
        // The canvas loads the picture on its own, once the image has.
        readonly property string url: image.status === Image.Ready ? image.source.toString() : ""
        property string loaded: ""
        property bool drawn: false
        anchors.fill: parent
        onUrlChanged: {
            if (loaded !== "" && loaded !== url)
                unloadImage(loaded);
            loaded = url;
            if (url !== "")
                loadImage(url);
            requestPaint();
        }
        onImageLoaded: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            var context = getContext("2d");
            context.reset();
            drawn = url !== "" && isImageLoaded(url) && image.paintedWidth > 0 && image.paintedHeight > 0;
            if (!drawn)
                return;
            // The disc first, then the picture only where the disc is: the
            // picture covers the whole canvas, so every pixel outside the
            // disc ends transparent (a composition touches only the pixels
            // its source draws).
            context.fillStyle = "#000";
            context.beginPath();
            context.ellipse(0, 0, width, height);
            context.fill();
            context.globalCompositeOperation = "source-in";
            context.drawImage(url, (width - image.paintedWidth) / 2, (height - image.paintedHeight) / 2,
                              image.paintedWidth, image.paintedHeight);
        }
        onDrawnChanged: {
            if (drawn) {
                fade.restart();
            } else {
                fade.stop();
                placeholder.opacity = 1;
            }
        }
    }

    Rectangle {
        id: placeholder
        anchors.fill: parent
        radius: width / 2
        color: Gui.Theme.palette.themePlaceholderColor
    }

    NumberAnimation {
        id: fade
        target: placeholder
        property: "opacity"
        from: 1
        to: 0
    }
}
