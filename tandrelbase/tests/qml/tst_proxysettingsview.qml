import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 600
    height: 800

    QtObject {
        id: setup
        property var proxyTypeList: QtObject { property var list: ["HTTP", "HTTPS", "SOCKS5"]; property int index: 0 }
        property string host
        property string port
        property string login
        property string password
    }
    QtObject {
        id: defaultProxy
        property bool enabled: false
        property bool proxyDefined: false
        property string host: "10.0.0.2"
        property string port: "3128"
        property var setupProxyViewmodel: setup
        property int resets: 0
        property int setups: 0
        function resetSetup() { ++resets }
        function setup() { ++setups }
    }
    QtObject {
        id: fake
        property var defaultProxy: defaultProxy
        property var accountsListModel: null
        property int howTo: 0
        function openHowToGetProxy() { ++howTo }
        function resetToDefault(row) {}
    }

    Component {
        id: settingsComponent
        ProxySettingsView { viewModel: fake }
    }

    TestCase {
        name: "ProxySettingsView"
        when: windowShown

        function test_undefinedProxysSwitchOpensTheEditor() {
            defaultProxy.proxyDefined = false
            defaultProxy.enabled = false
            var view = createTemporaryObject(settingsComponent, host)
            var editor = view.defaultEditor
            var toggle = findChild(editor, "switch")
            verify(!editor.opened)
            verify(toggle.visible)
            mouseClick(toggle)
            compare(toggle.checked, true)
            verify(editor.opened)
            compare(defaultProxy.enabled, false)
            compare(toggle.checked, true)
            var resets = defaultProxy.resets
            editor.cancel()
            verify(!editor.opened)
            compare(toggle.checked, false)
            tryCompare(defaultProxy, "resets", resets + 1, deadline)
        }

        function test_definedProxysSwitchSetsEnabled() {
            defaultProxy.proxyDefined = true
            defaultProxy.enabled = false
            var view = createTemporaryObject(settingsComponent, host)
            var toggle = findChild(view.defaultEditor, "switch")
            mouseClick(toggle)
            compare(defaultProxy.enabled, true)
            verify(!view.defaultEditor.opened)
            compare(findChild(view.defaultEditor, "status").text, "10.0.0.2:3128")
            mouseClick(toggle)
            compare(defaultProxy.enabled, false)
        }
    }
}
