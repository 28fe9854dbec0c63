import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The 40-pixel header row of a proxy editor: what the proxy is, "Edit" on
// hover, and the switch. The switch shows the proxy's state; on a proxy that
// is not defined yet it opens and closes the editor instead.
Item {
    id: root
    objectName: "proxyHeader"

    property var proxy: null
    property bool editorOpened: false
    property Component icon: null
    property string title
    property string statusText
    property color statusColor: Gui.Theme.palette.themeTextSecondaryColor
    property bool resetVisible: false
    readonly property alias toggle: toggle
    readonly property bool defined: proxy !== null && proxy.proxyDefined

    signal openRequested
    signal closeRequested
    signal resetRequested

    width: parent ? parent.width : 420
    height: 40

    function toggled(on) {
        if (defined)
            proxy.enabled = on
        else if (on)
            openRequested()
        else
            closeRequested()
    }

    onEditorOpenedChanged: if (!editorOpened) toggle.checked = Qt.binding(function () { return proxy !== null && proxy.enabled })

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.proxy !== null && root.proxy.enabled && !root.editorOpened
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.openRequested()
    }

    Loader {
        id: iconLoader
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: root.icon
    }
    Gui.Label {
        objectName: "title"
        anchors.left: iconLoader.right
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: root.title
        font.weight: Font.Medium
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        Gui.TextButton {
            objectName: "edit"
            anchors.verticalCenter: parent.verticalCenter
            visible: hover.enabled && hover.containsMouse
            uppercase: false
            text: qsTr("Edit")
            onClicked: root.openRequested()
        }
        Gui.TextButton {
            objectName: "reset"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.resetVisible
            uppercase: false
            text: qsTr("Reset To Default")
            onClicked: root.resetRequested()
        }
        Gui.Label {
            objectName: "status"
            anchors.verticalCenter: parent.verticalCenter
            visible: !(hover.enabled && hover.containsMouse) && !root.resetVisible && text.length > 0
            text: root.statusText
            color: root.statusColor
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 20
            color: Gui.Theme.palette.themeDelimiterColor
        }
        Gui.Switch {
            id: toggle
            objectName: "switch"
            anchors.verticalCenter: parent.verticalCenter
            checked: root.proxy !== null && root.proxy.enabled
            onClicked: root.toggled(checked)
        }
    }
}
