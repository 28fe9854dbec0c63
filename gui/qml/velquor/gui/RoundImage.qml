import QtQuick 2.15
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// An image cut to a circle; a placeholder circle covers it until it is
// ready, then fades away.
Item {
    id: root

    property alias source: image.source
    readonly property alias status: image.status

    Image {
        id: image
        anchors.fill: parent
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(root.width * Screen.devicePixelRatio, root.height * Screen.devicePixelRatio)
        visible: false
        onStatusChanged: {
            if (status === Image.Ready) {
                fade.restart();
            } else {
                fade.stop();
                placeholder.opacity = 1;
            }
        }
    }

    Rectangle {
        id: mask
        anchors.fill: parent
        radius: width / 2
        visible: false
    }

    OpacityMask {
        anchors.fill: parent
        source: image
        maskSource: mask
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
