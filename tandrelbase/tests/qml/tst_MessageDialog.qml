import QtQuick 2.15
import QtTest 1.15
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0

Item {
    id: host
    width: 900
    height: 600

    TestCase {
        name: "MessageDialog"
        when: windowShown

        function test_openDialogTwice() {
            MessageDialog.parent = host
            var answered = []
            MessageDialog.title = "Remove the post?"
            MessageDialog.text = "It cannot be undone."
            MessageDialog.showCheckbox = true
            MessageDialog.checkboxLabel = "Remember"
            MessageDialog.buttons = [{ text: "Remove", role: Mvvm.Dialog.AcceptButton, callback: function (c) { answered.push(c) } },
                                     { text: "Keep", role: Mvvm.Dialog.RejectButton }]
            MessageDialog.openDialog()
            var popup = MessageDialog.popup
            tryCompare(popup, "opened", true)
            compare(popup.shownTitle, "Remove the post?")
            compare(popup.shownCheckboxLabel, "Remember")
            compare(popup.shownButtons.length, 2)
            // The properties are back at their defaults for the next caller.
            compare(MessageDialog.title, "")
            compare(MessageDialog.buttons.length, 0)
            compare(MessageDialog.checkboxLabel, "Do not ask again")
            verify(popup.width >= 480)
            verify(popup.height >= 175)
            popup.press(popup.shownButtons[0])
            compare(answered.length, 1)
            compare(answered[0], false)
            tryCompare(popup, "opened", false)

            MessageDialog.openDialog()
            tryCompare(popup, "opened", true)
            compare(popup.shownTitle, "")
            compare(popup.shownText, "")
            compare(popup.shownCheckbox, false)
            compare(popup.shownCheckboxLabel, "Do not ask again")
            compare(popup.shownButtons.length, 0)
            compare(popup.shownIcon, "qrc:/image/tandrel.png")
            popup.close()
            tryCompare(popup, "opened", false)
        }
    }
}
