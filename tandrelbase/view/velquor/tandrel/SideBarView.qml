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
        onActivated: root.close()
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.themeLightBaseColor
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
