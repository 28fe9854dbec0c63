import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A settings tab: an icon above a label.
MouseArea {
    id: root

    property bool selected: false
    property alias iconSource: icon.source
    property alias text: label.text
    readonly property color contentColor: selected || containsMouse ? Gui.Theme.palette.themeTextColor
                                                                  : Gui.Theme.palette.themeTextSecondaryColor

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    hoverEnabled: true
    acceptedButtons: Qt.LeftButton
    cursorShape: Qt.PointingHandCursor

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2

        Gui.ColoredImage {
            id: icon
            anchors.horizontalCenter: parent.horizontalCenter
            color: root.contentColor
        }

        Text {
            id: label
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            color: root.contentColor
            font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
        }
    }
}
