import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A small dot, optionally with a ring.
Item {
    id: root

    property color color: Gui.Theme.palette.themePrimaryColor
    property color borderColor: Gui.Theme.palette.themePrimaryTextColor
    property bool borderVisible: false

    implicitWidth: 15
    implicitHeight: 15

    Rectangle {
        anchors.centerIn: parent
        width: 7
        height: 7
        radius: 3.5
        color: root.color
        border.width: root.borderVisible ? 1 : 0
        border.color: root.borderColor
    }
}
