import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 600
    height: 600

    QtObject {
        id: fake
        property int mark: 2
        property bool problemReport: false
        property var posted: []
        property int resets: 0
        function postFeedback(text, email) { posted = posted.concat([[text, email]]) }
        function reset() { ++resets }
    }

    Component {
        id: feedbackComponent
        FeedbackView { viewModel: fake }
    }

    SignalSpy { id: closeSpy; signalName: "closeWindowRequested" }

    TestCase {
        name: "FeedbackView"
        when: windowShown

        function test_sendRules_data() {
            return [
                { tag: "both good", text: "Great tool", email: "me@mail.test", can: true },
                { tag: "spaces only", text: "   \n ", email: "me@mail.test", can: false },
                { tag: "empty text", text: "", email: "me@mail.test", can: false },
                { tag: "no domain", text: "Great", email: "me@", can: false },
                { tag: "no top level", text: "Great", email: "me@mail", can: false },
                { tag: "no address", text: "Great", email: "", can: false }
            ]
        }
        function test_sendRules(data) {
            var view = createTemporaryObject(feedbackComponent, host)
            findChild(view, "experience").text = data.text
            findChild(view, "email").text = data.email
            compare(view.canSend, data.can)
            compare(findChild(view, "send").enabled, data.can)
        }

        function test_sendPostsAndCloses() {
            fake.posted = []
            var view = createTemporaryObject(feedbackComponent, host)
            closeSpy.target = view
            closeSpy.clear()
            findChild(view, "experience").text = "Great tool"
            findChild(view, "email").text = "me@mail.test"
            mouseClick(findChild(view, "send"))
            compare(fake.posted.length, 1)
            compare(fake.posted[0][0], "Great tool")
            compare(fake.posted[0][1], "me@mail.test")
            compare(closeSpy.count, 1)
        }

        function test_marksAndProblemReport() {
            var view = createTemporaryObject(feedbackComponent, host)
            verify(findChild(view, "marks").visible)
            mouseClick(findChild(view, "mark4"))
            compare(fake.mark, 4)
            fake.problemReport = true
            verify(!findChild(view, "marks").visible)
            compare(findChild(view, "experience").placeholderText, "Tell us what happened...")
            fake.problemReport = false
        }

        function test_destructionResets() {
            var before = fake.resets
            var view = feedbackComponent.createObject(host)
            view.destroy()
            tryCompare(fake, "resets", before + 1, deadline)
        }
    }
}
