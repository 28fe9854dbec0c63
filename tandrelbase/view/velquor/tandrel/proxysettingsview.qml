import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// The proxy section of the settings: the default proxy, then one editor per
// account.
Column {
    id: root

    property var viewModel: null
    readonly property var defaultProxy: viewModel ? viewModel.defaultProxy : null
    readonly property alias defaultEditor: defaultEditor

    width: 420
    spacing: 5

    SetupProxyView {
        id: defaultEditor
        objectName: "defaultProxy"
        width: parent.width
        opened: false
        viewModel: root.defaultProxy ? root.defaultProxy.setupProxyViewmodel : null
        descritpion: qsTr("Default proxy applies to all traffic except for those accounts that have their own separate proxies set up.")
        header: ProxyHeader {
            proxy: root.defaultProxy
            editorOpened: defaultEditor.opened
            title: qsTr("Default Proxy")
            icon: Image { source: "qrc:/image/default-proxy-small.png" }
            statusText: defined ? root.defaultProxy.host + ":" + root.defaultProxy.port : ""
            statusColor: root.defaultProxy && root.defaultProxy.enabled ? Gui.Theme.palette.themePrimaryColor
                                                                        : Gui.Theme.palette.themeTextSecondaryColor
            onOpenRequested: defaultEditor.opened = true
            onCloseRequested: defaultEditor.opened = false
        }
        onCancelRequested: {
            opened = false
            Qt.callLater(function () { if (root.defaultProxy) root.defaultProxy.resetSetup() })
        }
        onSaveRequested: {
            opened = false
            root.defaultProxy.setup()
        }
    }

    Item {
        width: parent.width
        height: 40
        Gui.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Account Proxy")
            font.weight: Font.Medium
        }
        Gui.TextButton {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            uppercase: false
            text: qsTr("How to get proxy?")
            onClicked: if (root.viewModel) root.viewModel.openHowToGetProxy()
        }
    }

    Gui.Label {
        objectName: "accountsLoading"
        width: parent.width
        visible: root.viewModel !== null && root.viewModel.accountsLoading === true
        wrapMode: Text.Wrap
        color: Gui.Theme.palette.themeTextSecondaryColor
        text: qsTr("The accounts are still loading; they show here once they are ready.")
    }

    Repeater {
        model: root.viewModel ? root.viewModel.accountsListModel : null
        delegate: ProxyView {
            width: root.width
            accountViewModel: object
            defaultProxyEnabled: root.defaultProxy !== null && root.defaultProxy.enabled
            defaultProxyDefined: root.defaultProxy !== null && root.defaultProxy.proxyDefined
            onResetToDefaultRequested: root.viewModel.resetToDefault(index)
        }
    }
}
