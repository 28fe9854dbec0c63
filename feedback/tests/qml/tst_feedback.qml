import QtQuick 2.15
import QtTest 1.15
import velquor.feedback 1.0 as Feedback

TestCase {
    name: "VelquorFeedback"

    Feedback.Communication {
        id: communication
    }

    function test_communication() {
        communication.reportProblem("Title", "a&b")
        compare(probe.lastLink().indexOf("mailto:support@tandrel.test?subject=%28Problem%29%20Title&body=a%26b%0A%0A"), 0)
        communication.askQuestion()
        compare(probe.lastLink().indexOf("mailto:support@tandrel.test?subject=Question&body=%0A%0AApplication"), 0)
        communication.leaveFeedback("Gut")
        compare(probe.lastLink().indexOf("subject=Feedback&body=Gut%0A%0A") > 0, true)
    }

    function test_addEvent_data() {
        return [
            { tag: "two", call: function() { analytics.addEvent("Map", "Open") },
              hit: ["t=event", "an=Tandrel", "av=2.0", "ec=Map", "ea=Open"] },
            { tag: "three", call: function() { analytics.addEvent("Map", "Close", "a b") },
              hit: ["t=event", "an=Tandrel", "av=2.0", "ec=Map", "ea=Close", "el=a%20b"] },
            { tag: "four", call: function() { analytics.addEvent("Account", "Add", "", 0) },
              hit: ["t=event", "an=Tandrel", "av=2.0", "ec=Account", "ea=Add", "ev=0"] },
            { tag: "five", call: function() { analytics.addEvent("Account", "Edit", "x", -3, false) },
              hit: ["t=event", "an=Tandrel", "av=2.0", "ec=Account", "ea=Edit", "el=x", "ev=-3"] },
            { tag: "screen", call: function() { analytics.addScreenView("Main") },
              hit: ["t=screenview", "an=Tandrel", "av=2.0", "cd=Main"] },
        ]
    }

    function test_addEvent(data) {
        var before = probe.requestCount()
        data.call()
        tryVerify(function() { return probe.requestCount() === before + 1 }, deadline)
        compare(probe.hit(before), data.hit)
    }

    function test_enumerations() {
        compare(Feedback.Analytics.VelquorBackend, 1)
        compare(Feedback.Analytics.GoogleBackend, 2)
        compare(Feedback.UrlParams.LocaleOption, 2)
        compare(Feedback.UrlParams.DownloadOption, 32)
    }
}
