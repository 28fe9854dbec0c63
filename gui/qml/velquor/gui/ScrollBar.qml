import QtQuick 2.15

// The first scroll bar: drawn for a flickable, with step buttons at both
// ends and a handle that can be dragged.
Rectangle {
    id: root

    property var flickable: null
    property real handleSize: 20
    readonly property real visibleRatio: flickable && flickable.contentHeight > 0
                                         ? Math.min(1, flickable.height / flickable.contentHeight) : 1
    readonly property alias handle: handle

    width: 24
    anchors.top: flickable ? flickable.top : undefined
    anchors.right: flickable ? flickable.right : undefined
    anchors.bottom: flickable ? flickable.bottom : undefined
    anchors.margins: 1
    visible: visibleRatio < 1
    color: Qt.rgba(0.5, 0.5, 0.5, 0.85)
    border.width: 1
    border.color: "darkgray"
    radius: 2

    // The handle's place for the content position, unless it is dragged.
    function followingY() {
        if (!flickable || flickable.contentHeight <= flickable.height)
            return 0;
        return flickable.contentY / (flickable.contentHeight - flickable.height) * (groove.height - handle.height);
    }

    function scrollBy(delta) {
        var maxY = Math.max(0, flickable.contentHeight - flickable.height);
        flickable.contentY = Math.max(0, Math.min(maxY, flickable.contentY + delta));
    }

    MouseArea {
        anchors.fill: parent
    }

    Rectangle {
        id: upButton
        width: parent.width
        height: width
        color: "transparent"
        Text {
            anchors.centerIn: parent
            text: "V"
            rotation: 180
            color: upArea.pressed ? "blue" : "black"
        }
        MouseArea {
            id: upArea
            anchors.fill: parent
            onClicked: root.scrollBy(-root.flickable.height / 4)
        }
    }

    Item {
        id: groove
        anchors.top: upButton.bottom
        anchors.bottom: downButton.top
        width: parent.width

        MouseArea {
            anchors.fill: parent
            onClicked: {
                var maxY = Math.max(0, root.flickable.contentHeight - root.flickable.height);
                root.flickable.contentY = Math.max(0, Math.min(maxY, mouse.y / groove.height
                                                                        * root.flickable.contentHeight
                                                                        - root.flickable.height / 2));
            }
        }

        Rectangle {
            id: handle
            x: 2
            width: parent.width - 4
            height: Math.max(root.handleSize, root.visibleRatio * groove.height)
            radius: 2
            color: handleArea.pressed ? "blue" : "black"
            opacity: root.flickable && root.flickable.moving ? 0.65 : 0.35
            y: root.followingY()

            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                }
            }

            MouseArea {
                id: handleArea
                anchors.fill: parent
                drag.target: parent
                drag.axis: Drag.YAxis
                drag.minimumY: 0
                drag.maximumY: groove.height - handle.height
                onReleased: handle.y = Qt.binding(root.followingY)
                onPositionChanged: {
                    if (drag.active && groove.height > handle.height)
                        root.flickable.contentY = handle.y / (groove.height - handle.height)
                                                  * (root.flickable.contentHeight - root.flickable.height);
                }
            }
        }
    }

    Rectangle {
        id: downButton
        anchors.bottom: parent.bottom
        width: parent.width
        height: width
        color: "transparent"
        Text {
            anchors.centerIn: parent
            text: "V"
            color: downArea.pressed ? "blue" : "black"
        }
        MouseArea {
            id: downArea
            anchors.fill: parent
            onClicked: root.scrollBy(root.flickable.height / 4)
        }
    }
}
