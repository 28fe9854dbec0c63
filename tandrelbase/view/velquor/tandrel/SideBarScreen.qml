import QtQuick 2.15

// The overlay that slides a side bar in over the window with a veil.
Item {
    id: root

    readonly property alias sideBar: sideBar
    readonly property bool shown: sideBar.stackDepth > 0

    function showView(item, properties, closeShortcut, operation) {
        if (shown && sideBar.pushItem === item)
            return
        sideBar.pushItem = item
        sideBar.pushProperties = properties !== undefined ? properties : ({})
        sideBar.pushOperation = operation !== undefined ? operation : -1
        if (closeShortcut !== undefined && closeShortcut !== null)
            sideBar.closeShortcut = [closeShortcut]
        sideBar.push()
        sideBar.forceActiveFocus()
    }

    anchors.fill: parent
    visible: shown || hideAnimation.running

    onShownChanged: {
        if (shown) {
            hideAnimation.stop()
            showAnimation.restart()
        } else {
            sideBar.focus = false
            hideAnimation.restart()
        }
    }

    Rectangle {
        id: veil
        anchors.fill: parent
        color: "#66000000"
        opacity: 0
        MouseArea {
            anchors.fill: parent
            onClicked: sideBar.close()
            onWheel: wheel.accepted = true
        }
    }

    SideBarView {
        id: sideBar
        // How far it still is from its place at the right edge.
        property real slide: 20
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        x: root.width - width + slide
        opacity: 0
    }

    ParallelAnimation {
        id: showAnimation
        NumberAnimation { target: sideBar; property: "slide"; from: 20; to: 0; duration: 100 }
        NumberAnimation { target: sideBar; property: "opacity"; to: 1; duration: 100 }
        NumberAnimation { target: veil; property: "opacity"; to: 1; duration: 150 }
    }
    ParallelAnimation {
        id: hideAnimation
        NumberAnimation { target: sideBar; property: "slide"; to: 20; duration: 100 }
        NumberAnimation { target: sideBar; property: "opacity"; to: 0; duration: 100 }
        NumberAnimation { target: veil; property: "opacity"; to: 0; duration: 150 }
    }
}
