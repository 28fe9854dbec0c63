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

        SignalSpy { id: saveSpy; signalName: "saveRequested" }

        // Up to five digits are typed as they are; a number no port can be
        // is marked, said in words, and neither the button nor Return saves it.
        function test_port_data() {
            return [
                { tag: "65535", typed: "65535", port: "65535", valid: true },
                { tag: "1", typed: "1", port: "1", valid: true },
                { tag: "65536", typed: "65536", port: "65536", valid: false },
                { tag: "99999", typed: "99999", port: "99999", valid: false },
                { tag: "six digits", typed: "123456", port: "12345", valid: true },
                { tag: "0", typed: "0", port: "", valid: true }
            ]
        }
        function test_port(data) {
            fake.port = "1080"
            var view = createTemporaryObject(editorComponent, host)
            saveSpy.target = view
            saveSpy.clear()
            var field = view.portField
            mouseClick(field)
            field.selectAll()
            keyClick(Qt.Key_Delete)
            for (var i = 0; i < data.typed.length; ++i)
                keyClick(data.typed[i])
            compare(fake.port, data.port)
            compare(field.text, data.port)
            var message = findChild(view, "portMessage")
            compare(message.visible, !data.valid)
            compare(field.errorState, !data.valid)
            if (!data.valid) {
                compare(message.text, "A port is a number from 1 to 65535.")
                verify(field.stateHandler.visible)
            }
            keyClick(Qt.Key_Return)
            mouseClick(findChild(view, "save"))
            compare(saveSpy.count, data.valid ? 2 : 0)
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
            tryCompare(view, "implicitHeight", 40, deadline)
        }
    }
}
