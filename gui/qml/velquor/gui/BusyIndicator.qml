import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A tinted image that turns by itself and fades in and out.
Item {
    id: root

    property bool running: true
    property int period: 800
    property alias source: image.source
    property alias color: image.color
    readonly property alias angle: image.rotation

    implicitWidth: image.implicitWidth
    implicitHeight: image.implicitHeight
    opacity: running ? 1 : 0

    Behavior on opacity {
        NumberAnimation {
            duration: 100
        }
    }

    Gui.ColoredImage {
        id: image
        anchors.centerIn: parent
        source: "qrc:/image/spinner.png"
        color: Gui.Theme.palette.themeTextSecondaryColor
    }

    RotationAnimator {
        target: image
        from: 0
        to: 360
        duration: root.period
        loops: Animation.Infinite
        running: root.visible && (root.running || root.opacity > 0)
    }
}
