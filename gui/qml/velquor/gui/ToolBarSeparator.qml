import QtQuick 2.15

// A thin vertical line between tool-bar groups.
Item {
    implicitWidth: 7
    implicitHeight: 20

    SystemPalette {
        id: separatorPalette
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 3
        anchors.bottomMargin: 3
        width: 1
        color: Qt.rgba(separatorPalette.windowText.r, separatorPalette.windowText.g, separatorPalette.windowText.b,
                       0.18)
    }
}
