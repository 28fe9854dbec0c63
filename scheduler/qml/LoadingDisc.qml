import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A turning spinner on a small white disc, over a photo that is loading.
Rectangle {
    width: 40
    height: 40
    radius: 20
    color: "#e6ffffff"

    Gui.Spinner {
        anchors.centerIn: parent
        running: parent.visible
    }
}
