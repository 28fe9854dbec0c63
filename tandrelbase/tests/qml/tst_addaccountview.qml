import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 700
    height: 700

    QtObject {
        id: fake
        property string username
        property string password
        property string twoFactorSms
        property string checkPointCode
        property string twoFactorPhone: "**12"
        property string twoFactorMessage: "Wrong code"
        property string connectionError
        property var checkPointData: ["Phone +1 ***12", "E-mail m***@mail.test"]
        property int state: 0
        property int mode: 0
        property var calls: []
        property var defaultProxy: QtObject {
            property bool enabled: false
            property var setupProxyViewmodel: null
            function resetSetup() {}
            function setup() {}
        }
        function reset() { calls = calls.concat(["reset"]); state = 0 }
        function signIn() { calls = calls.concat(["signIn"]) }
        function twoFactorSignIn() { calls = calls.concat(["twoFactorSignIn"]) }
        function twoFactorResend() { calls = calls.concat(["twoFactorResend"]) }
        function checkPointSelect(index) { calls = calls.concat(["checkPointSelect " + index]) }
        function checkPointConfirm() { calls = calls.concat(["checkPointConfirm"]) }
        function apply() { calls = calls.concat(["apply"]) }
    }

    Component {
        id: formComponent
        AddAccountView { viewModel: fake; width: 480; height: 500 }
    }
    SignalSpy { id: closeSpy; signalName: "closeRequested" }

    TestCase {
        name: "AddAccountView"
        when: windowShown

        function init() {
            fake.calls = []
            fake.username = ""
            fake.password = ""
            fake.twoFactorSms = ""
            fake.checkPointCode = ""
            fake.mode = 0
            fake.state = 0
            fake.connectionError = ""
        }

        // A failure is said under its field in words, with the field's mark.
        function test_failureIsSaidUnderTheField_data() {
            return [
                { tag: "name already added", state: 3, error: "", page: 1, message: "usernameMessage",
                  text: "This account is already added" },
                { tag: "wrong password", state: 4, error: "", page: 1, message: "passwordMessage",
                  text: "Impossible to sign in. Probably the incorrect password entered." },
                { tag: "no connection", state: 4, error: "Connection refused", page: 1, message: "passwordMessage",
                  text: "Impossible to connect to Instagram: Connection refused" },
                { tag: "wrong code", state: 7, error: "", page: 2, message: "twoFactorMessage",
                  text: "Wrong code" },
                { tag: "code not sent", state: 7, error: "Connection timed out", page: 2,
                  message: "twoFactorMessage", text: "Impossible to connect to Instagram: Connection timed out" },
                { tag: "resend not sent", state: 5, error: "Connection refused", page: 2,
                  message: "twoFactorMessage", text: "Impossible to connect to Instagram: Connection refused" },
                { tag: "wrong security code", state: 12, error: "", page: 3, message: "securityCodeMessage",
                  text: "Can't validate security code. Please try again." }
            ]
        }
        function test_failureIsSaidUnderTheField(data) {
            var view = createTemporaryObject(formComponent, host)
            if (data.page === 2)
                fake.state = 5
            if (data.page === 3)
                fake.state = 10
            tryCompare(view.stack, "busy", false, deadline)
            fake.connectionError = data.error
            fake.state = data.state
            var message = findChild(view.stack.currentItem, data.message)
            verify(message)
            tryCompare(message, "visible", true, deadline)
            compare(message.text, data.text)
        }

        // The spinner takes the label's place; the button keeps its height.
        function test_signInKeepsItsSizeWhileBusy() {
            var view = createTemporaryObject(formComponent, host)
            var button = findChild(view, "signIn")
            var height = button.height
            verify(height >= 40)
            fake.state = 1
            verify(button.busy)
            compare(button.height, height)
            fake.state = 4
            verify(!button.busy)
            compare(button.height, height)
        }

        function test_signInNeedsBothFields() {
            var view = createTemporaryObject(formComponent, host)
            verify(!view.signInEnabled)
            fake.username = "someone"
            verify(!view.signInEnabled)
            fake.password = "secret"
            verify(view.signInEnabled)
            fake.state = 1 // ValidatingState
            view.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.calls, [])
            fake.state = 4 // InvalidPasswordState
            keyClick(Qt.Key_Return)
            compare(fake.calls, ["signIn"])
        }

        function test_pagesFollowTheState_data() {
            return [
                { tag: "verification choice", state: 8, page: "checkPointSelectPage" },
                { tag: "verification code", state: 10, page: "checkPointConfirmPage" },
                { tag: "two-factor", state: 5, page: "twoFactorPage" }
            ]
        }
        function test_pagesFollowTheState(data) {
            var view = createTemporaryObject(formComponent, host)
            compare(view.stack.currentItem.objectName, "loginPage")
            fake.state = data.state
            tryCompare(view.stack, "busy", false, deadline)
            compare(view.stack.currentItem.objectName, data.page)
            compare(view.stack.depth, 2)
            // The same state again keeps one page.
            fake.state = 0
            fake.state = data.state
            compare(view.stack.depth, 2)
            verify(view.backEnabled)
            view.back()
            tryCompare(view.stack, "depth", 1, deadline)
            verify(fake.calls.indexOf("reset") >= 0)
        }

        function test_twoFactorAndVerificationActions() {
            var view = createTemporaryObject(formComponent, host)
            fake.state = 5
            verify(!view.twoFactorSignInEnabled)
            fake.twoFactorSms = "123456"
            view.forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(fake.calls, ["twoFactorSignIn"])
            verify(view.twoFactorResendEnabled)
            fake.state = 8
            verify(!view.checkPointSelectEnabled)
            view.checkPointChoice = 1
            keyClick(Qt.Key_Return)
            compare(fake.calls[1], "checkPointSelect 1")
            fake.checkPointData = ["Phone"]
            compare(view.checkPointChoice, -1)
        }

        function test_validStateAppliesAndCloses() {
            var view = createTemporaryObject(formComponent, host)
            closeSpy.target = view
            closeSpy.clear()
            fake.state = 2 // ValidState
            compare(fake.calls[0], "apply")
            compare(closeSpy.count, 1)
        }

        function test_editModeTexts() {
            fake.mode = 1
            var view = createTemporaryObject(formComponent, host)
            compare(findChild(view, "username").readOnly, true)
            compare(findChild(view.stack.currentItem, "pageTitle").text, "Relogin to Account")
        }
    }
}
