import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui

// A stack of pages at the window's right edge.
FocusScope {
    id: root

    readonly property int stackDepth: stack.depth
    readonly property alias stack: stack
    property alias closeShortcut: closeShortcut.sequences

    // What the next push shows.
    property var pushItem: null
    property var pushProperties: ({})
    property int pushOperation: -1

    // A first page that holds unsaved work may ask first: its
    // holdClose(close) answers true when it asked, and calls close() once
    // the user lets the work go.
    function close() {
        if (!visible)
            return
        var first = stack.depth > 0 ? stack.get(0, StackView.DontLoad) : null
        if (first && typeof first.holdClose === "function" && first.holdClose(closeNow))
            return
        closeNow()
    }
    // Escape and the close keys take the topmost page: one opened over the
    // first (the places, the templates) goes back to it, the first closes.
    function closeTop() {
        var top = stack.currentItem
        if (stack.depth > 1 && top)
            typeof top.close === "function" ? top.close() : pop(false)
        else
            close()
    }
    function closeNow() {
        stack.clear()
    }
    function push() {
        if (!pushItem)
            return
        if (pushOperation >= 0)
            stack.push(pushItem, pushProperties, pushOperation)
        else
            stack.push(pushItem, pushProperties)
    }
    function pop(immediate) {
        pushItem = null
        pushProperties = ({})
        pushOperation = -1
        stack.pop(immediate ? StackView.Immediate : StackView.PopTransition)
    }

    width: Math.max(stack.currentItem ? stack.currentItem.implicitWidth : 0, 345)

    Shortcut {
        id: closeShortcut
        sequences: [StandardKey.Close, "Escape"]
        enabled: root.visible && root.activeFocus
        onActivated: root.closeTop()
    }

    Gui.FocusTrap { active: root.stackDepth > 0 }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.themeLightBaseColor
    }
    // A press on the bar's empty parts stays in the bar: below it lies the
    // veil, whose click closes the bar.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    StackView {
        id: stack
        anchors.fill: parent
        focus: true
    }

    Connections {
        target: stack.currentItem
        ignoreUnknownSignals: true
        function onCloseRequested() { root.close() }
        function onPopRequested() { root.pop(false) }
    }
}
