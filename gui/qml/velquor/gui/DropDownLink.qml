import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A label with a drop-down arrow after it.
Item {
    id: root

    property alias text: label.text
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress

    signal clicked(var mouse)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Row {
        id: row
        spacing: 5

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themeTextColor
            font.pixelSize: Gui.Theme.textMetrics.pixelSize
            font.letterSpacing: 0.5
            font.weight: Gui.Theme.textMetrics.fontWeightMedium
        }

        Gui.ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            source: "qrc:/image/dropdown-arrow.png"
            color: label.color
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.clicked(mouse);
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
    }
}
