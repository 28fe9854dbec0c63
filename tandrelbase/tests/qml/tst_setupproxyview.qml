import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 600
    height: 600

    QtObject {
        id: fake
        property var proxyTypeList: QtObject { property var list: ["HTTP", "HTTPS", "SOCKS5"]; property int index: 2 }
        property string host: "proxy.test"
        property string port: "1080"
        property string login: "user"
        property string password: "secret"
    }

    Component {
        id: editorComponent
        SetupProxyView { viewModel: fake }
    }

    TestCase {
        name: "SetupProxyView"
        when: windowShown

        function test_portAcceptsOneTo65535_data() {
            return [
                { tag: "65535", typed: "65535", port: "65535" },
                { tag: "1", typed: "1", port: "1" },
                { tag: "65536", typed: "65536", port: "6553" },
                { tag: "0", typed: "0", port: "" }
            ]
        }
        function test_portAcceptsOneTo65535(data) {
            fake.port = "1080"
            var view = createTemporaryObject(editorComponent, host)
            var field = view.portField
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed[i])
            compare(fake.port, data.port)
            verify(field.text === "" || parseInt(field.text) <= 65535)
        }

        function test_passwordMaskedUntilRevealed() {
            var view = createTemporaryObject(editorComponent, host)
            compare(view.passwordField.echoMode, TextInput.Password)
            mouseClick(findChild(view, "reveal"))
            compare(view.passwordField.echoMode, TextInput.Normal)
            compare(view.passwordField.text, "secret")
        }

        function test_collapsedIsHeaderOnly() {
            var view = createTemporaryObject(editorComponent, host, { opened: false })
            tryCompare(view, "implicitHeight", 40)
        }
    }
}
