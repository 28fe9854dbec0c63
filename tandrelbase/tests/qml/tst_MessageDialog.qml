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

        property var answered: []

        // No item of the tree waits for its layout: what mapToItem gives is
        // where the item is drawn and where a click lands.
        function laidOut(item) {
            if (isPolishScheduled(item))
                return false
            for (var i = 0; i < item.children.length; ++i) {
                if (!laidOut(item.children[i]))
                    return false
            }
            return true
        }

        function findButton(item, text) {
            if (!item)
                return null
            if (item.objectName === "dialogButton" && item.text === text && item.visible)
                return item
            for (var i = 0; i < item.children.length; ++i) {
                var found = findButton(item.children[i], text)
                if (found)
                    return found
            }
            return null
        }

        // Three answers, each recording itself, and the dialog opened.
        function openQuestion(withCheckbox, closable) {
            answered = []
            MessageDialog.parent = host
            MessageDialog.title = "Remove the post?"
            MessageDialog.text = "It cannot be undone."
            MessageDialog.showCheckbox = withCheckbox
            MessageDialog.closable = closable
            MessageDialog.buttons = [
                { text: "Remove", role: Mvvm.Dialog.AcceptButton, callback: function (c) { answered.push(["Remove", c]) } },
                { text: "Quit", role: Mvvm.Dialog.DestructiveButton, callback: function (c) { answered.push(["Quit", c]) } },
                { text: "Keep", role: Mvvm.Dialog.RejectButton, callback: function (c) { answered.push(["Keep", c]) } }
            ]
            MessageDialog.openDialog()
            tryCompare(MessageDialog.popup, "opened", true, deadline)
            // Placed and laid out before anything is pressed (the popup's
            // own item places it).
            tryVerify(function () { return laidOut(MessageDialog.popup.contentItem.parent) }, deadline,
                      "the dialog never laid out")
        }

        function cleanup() {
            MessageDialog.popup.close()
            tryCompare(MessageDialog.popup, "opened", false, deadline)
        }

        // Every way of answering runs exactly the chosen entry's callback,
        // with the check box's state when the row shows, and closes.
        function test_answers_data() {
            return [
                { tag: "click Remove", button: "Remove", expected: "Remove" },
                { tag: "click Quit", button: "Quit", expected: "Quit" },
                { tag: "click Keep", button: "Keep", expected: "Keep" },
                { tag: "click Remove, box ticked", button: "Remove", tick: true, expected: "Remove" },
                { tag: "Return: the accepting button", key: Qt.Key_Return, expected: "Remove" },
                { tag: "Enter: the accepting button", key: Qt.Key_Enter, expected: "Remove" },
                { tag: "Return, box shown, not ticked", key: Qt.Key_Return, tick: false, expected: "Remove" },
                { tag: "Escape: the cancelling button", key: Qt.Key_Escape, expected: "Keep" },
                { tag: "Escape, not closable", key: Qt.Key_Escape, closable: false, expected: "Keep" }
            ]
        }
        function test_answers(data) {
            const withCheckbox = data.tick !== undefined
            openQuestion(withCheckbox, data.closable !== undefined ? data.closable : true)
            const popup = MessageDialog.popup
            if (data.tick) {
                const box = findChild(popup.contentItem, "checkboxRow").children[0]
                mouseClick(box)
                tryCompare(box, "checked", true, deadline)
            }
            if (data.button) {
                const button = findButton(popup.contentItem, data.button)
                verify(button, data.button)
                mouseClick(button)
            } else {
                keyClick(data.key)
            }
            tryCompare(popup, "opened", false, deadline)
            compare(answered.length, 1)
            compare(answered[0][0], data.expected)
            compare(answered[0][1], withCheckbox ? data.tick === true : undefined)
        }

        // Escape closes a closable dialog without a cancelling button and
        // answers nothing; Enter without an accepting button does nothing.
        function test_keysWithoutMatchingButtons() {
            var ran = 0
            MessageDialog.parent = host
            MessageDialog.buttons = [{ text: "Quit", role: Mvvm.Dialog.DestructiveButton, callback: function () { ++ran } }]
            MessageDialog.openDialog()
            const popup = MessageDialog.popup
            tryCompare(popup, "opened", true, deadline)
            keyClick(Qt.Key_Return)
            verify(popup.opened)
            keyClick(Qt.Key_Escape)
            tryCompare(popup, "opened", false, deadline)
            compare(ran, 0)
        }

        function test_openDialogResetsItsProperties() {
            openQuestion(true, true)
            const popup = MessageDialog.popup
            compare(popup.shownTitle, "Remove the post?")
            compare(popup.shownButtons.length, 3)
            // The properties are back at their defaults for the next caller.
            compare(MessageDialog.title, "")
            compare(MessageDialog.buttons.length, 0)
            compare(MessageDialog.checkboxLabel, "Do not ask again")
            verify(popup.width >= 480)
            verify(popup.height >= 175)
            popup.close()
            tryCompare(popup, "opened", false, deadline)

            MessageDialog.openDialog()
            tryCompare(popup, "opened", true, deadline)
            compare(popup.shownTitle, "")
            compare(popup.shownText, "")
            compare(popup.shownCheckbox, false)
            compare(popup.shownCheckboxLabel, "Do not ask again")
            compare(popup.shownButtons.length, 0)
            compare(popup.shownIcon, "qrc:/image/tandrel.png")
            verify(!findButton(popup.contentItem, "Remove"))
        }
    }
}
