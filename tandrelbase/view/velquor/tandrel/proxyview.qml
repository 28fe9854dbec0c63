import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// One account's proxy.
SetupProxyView {
    id: root

    property var accountViewModel: null
    property bool defaultProxyEnabled: false
    property bool defaultProxyDefined: false
    readonly property var proxy: accountViewModel ? accountViewModel.proxyViewModel : null

    signal resetToDefaultRequested

    opened: false
    viewModel: proxy ? proxy.setupProxyViewmodel : null
    descritpion: qsTr("All account traffic will go through this proxy when it’s enabled, instead of the default one.")
    header: ProxyHeader {
        proxy: root.proxy
        editorOpened: root.opened
        title: root.accountViewModel ? root.accountViewModel.username : ""
        icon: Gui.RoundImage {
            width: 15
            height: 15
            source: root.accountViewModel ? root.accountViewModel.picture : ""
        }
        resetVisible: root.opened && defined
        // The account's card goes first as the window closes.
        statusText: !root.proxy || !(defined || root.defaultProxyDefined) ? ""
                    : root.proxy.usingDefaultProxy ? qsTr("Default Proxy")
                    : root.proxy.host + ":" + root.proxy.port
        statusColor: root.proxy && (root.proxy.usingDefaultProxy ? root.defaultProxyEnabled : root.proxy.enabled)
                     ? Gui.Theme.palette.themePrimaryColor : Gui.Theme.palette.themeTextSecondaryColor
        onOpenRequested: root.opened = true
        onCloseRequested: root.opened = false
        onResetRequested: root.resetToDefaultRequested()
    }
    onCancelRequested: {
        opened = false
        Qt.callLater(function () { if (root.proxy) root.proxy.resetSetup() })
    }
    onSaveRequested: {
        root.proxy.setup()
        opened = false
    }
}
