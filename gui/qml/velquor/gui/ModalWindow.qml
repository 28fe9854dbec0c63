import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A panel with a title bar, a back button and a close button.
FocusScope {
    id: root

    property bool backButtonVisible: false
    property string title
    property var windowTooltip: null
    readonly property real headerHeight: 60
    default property alias content: body.data

    signal closeRequested
    signal backRequested

    implicitWidth: 480
    implicitHeight: 321

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: Gui.Theme.palette.themeMutedBaseColor
    }

    Rectangle {
        id: header
        width: parent.width
        height: root.headerHeight
        radius: 4
        color: Gui.Theme.palette.themeLightBaseColor

        // Squares off the lower corners.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }

        Gui.IconButton {
            id: backButton
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            visible: root.backButtonVisible
            iconSource: "qrc:/image/arrow-right.png"
            iconRotation: 180
            tooltipText: qsTr("Back")
            tooltipAlign: Qt.AlignLeft
            onClicked: root.backRequested()
        }

        Text {
            anchors.left: backButton.visible ? backButton.right : parent.left
            anchors.leftMargin: backButton.visible ? 10 : 20
            anchors.right: closeButton.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Gui.Theme.palette.themeTextColor
            font.pixelSize: Gui.Theme.textMetrics.titlePixelSize
            font.bold: true
            font.letterSpacing: 0.7
        }

        Gui.IconButton {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            iconSource: "qrc:/image/close.png"
            tooltipText: qsTr("Close")
            tooltipAlign: Qt.AlignRight
            onClicked: root.closeRequested()
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
