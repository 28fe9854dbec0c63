import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A settings tab: an icon above a label. The icon sits in a box of one
// height for every tab, so that the labels of a row line up whatever the
// icons' sizes.
Item {
    id: root

    property bool selected: false
    property alias iconSource: icon.source
    property alias text: label.text
    property alias cursorShape: mouseArea.cursorShape
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property color contentColor: selected || containsMouse ? Gui.Theme.palette.themeTextColor
                                                                  : Gui.Theme.palette.themeTextSecondaryColor

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 2

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: icon.width
            height: 24
            Gui.ColoredImage {
                id: icon
                anchors.centerIn: parent
                color: root.contentColor
            }
        }

        Text {
            id: label
            objectName: "tabLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            color: root.contentColor
            font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked(mouse)
    }

    KeyboardFocus {
        id: keyboardFocus
        onPressed: root.clicked(mouse)
    }
}
