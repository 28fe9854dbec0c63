import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A badge with a centred tinted icon.
Gui.Badge {
    id: root

    property alias iconSource: icon.source
    property alias iconColor: icon.color

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
    }
}
