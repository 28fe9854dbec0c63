import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A round choice on a dark background; it has no clicked signal.
Item {
    id: root

    property bool checked: false
    property color backgroundColor: "transparent"
    property color borderColor: Gui.Theme.palette.themePrimaryTextColor
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    property alias cursorShape: mouseArea.cursorShape
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress

    implicitWidth: 18
    implicitHeight: 18

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: root.backgroundColor
        border.width: root.checked ? 0 : 1
        border.color: root.borderColor

        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: width / 2
            color: Gui.Theme.palette.themePrimaryTextColor
            opacity: 0.1
        }
    }

    Image {
        anchors.centerIn: parent
        source: "qrc:/image/checkbox-on.png"
        visible: root.checked
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus();
            root.checked = !root.checked;
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
    }
}
