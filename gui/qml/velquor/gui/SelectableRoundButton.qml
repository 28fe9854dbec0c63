import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A small pill that can be selected and, optionally, closed.
Item {
    id: root

    property bool selected: false
    property color selectedColor: Gui.Theme.palette.themePrimaryColor
    property color textColor: selected ? Gui.Theme.palette.themeFadeTextSecondaryColor
                                       : Gui.Theme.palette.themeTextSecondaryColor
    property color hoveredTextColor: selected ? Gui.Theme.palette.themePrimaryTextColor
                                              : Gui.Theme.palette.themeTextColor
    property alias iconSource: icon.source
    property alias text: label.text
    property bool closeButtonEnabled: false
    readonly property alias hovered: mouseArea.containsMouse
    property alias cursorShape: mouseArea.cursorShape
    readonly property color contentColor: hovered ? hoveredTextColor : textColor

    signal clicked(var mouse)
    signal closeRequested(var mouse)

    implicitWidth: row.implicitWidth + 8 + (closeButtonEnabled ? 5 : 8)
    implicitHeight: 25

    Rectangle {
        id: pill
        anchors.fill: parent
        radius: height / 2
        color: Gui.Theme.palette.themeLightBaseColor
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
        visible: false
    }

    DropShadow {
        anchors.fill: pill
        source: pill
        color: Qt.rgba(0, 0, 0, 0.1)
        horizontalOffset: 0
        verticalOffset: 1
        samples: 5
        radius: 2
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked(mouse)
    }

    Row {
        id: row
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Gui.ColoredImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            color: root.contentColor
            visible: status === Image.Ready
        }

        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            color: root.contentColor
            font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
            lineHeight: 1.1
        }

        Gui.IconButton {
            anchors.verticalCenter: parent.verticalCenter
            visible: root.closeButtonEnabled
            iconSource: "qrc:/image/close-small.png"
            normalColor: root.contentColor
            onClicked: root.closeRequested(mouse)
        }
    }

    states: [
        State {
            name: "Selected"
            when: root.selected
            PropertyChanges {
                target: pill
                color: root.selectedColor
            }
        }
    ]
}
