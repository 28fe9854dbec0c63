import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml"

// The settings pane's scheduling choice and the templates popup's buttons.
Item {
    id: root
    width: 900
    height: 700

    QtObject {
        id: priorities
        property var list: ["Posts' order", "Time"]
        property int index: -1
    }
    QtObject {
        id: settingsModel
        property var priorityList: priorities
        property var translator: null
    }
    ListModel {
        id: rows
    }
    QtObject {
        id: storedCaption
        property string text: "stored"
    }
    QtObject {
        id: templatesModel
        property var captionTemplates: rows
        property var added: []
        function addCaption(text) { added = added.concat([text]) }
        function updateCaption(index) {}
    }

    SchedulingSettingsView {
        id: scheduling
        width: 480
        viewModel: settingsModel
    }

    QtObject {
        id: generalModel
        property bool systemTrayAvailable: true
        property bool systemTrayIconVisible: false
        property bool autostartAvailable: true
        property bool autostartEnabled: false
        property bool preventSleepAvailable: true
        property bool preventSleepEnabled: false
        property bool updatesAvailable: false
        property bool betaAccessEnabled: false
        property var translator: null
    }
    GeneralSettingsView {
        id: general
        y: 200
        width: 480
        viewModel: generalModel
    }

    CaptionTemplatesView {
        id: popup
        viewModel: templatesModel
        closePolicy: Popup.NoAutoClose
    }

    TestCase {
        name: "Views"
        when: windowShown

        function findByName(item, name) {
            if (item.objectName === name)
                return item
            var children = item.children !== undefined ? item.children : []
            for (var i = 0; i < children.length; ++i) {
                var found = findByName(children[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && item.contentItem !== item) {
                var inContent = findByName(item.contentItem, name)
                if (inContent)
                    return inContent
            }
            return null
        }

        // A build without an update feed cannot bring a beta: the switch is
        // off and says why; with a feed it switches.
        function test_betaSwitchNeedsAnUpdateFeed_data() {
            return [
                { tag: "no feed", feed: false, switched: false },
                { tag: "feed", feed: true, switched: true },
            ]
        }
        function test_betaSwitchNeedsAnUpdateFeed(data) {
            popup.close()
            tryCompare(popup, "visible", false, deadline)
            generalModel.betaAccessEnabled = false
            generalModel.updatesAvailable = data.feed
            var beta = findByName(general, "betaSwitch")
            compare(beta.enabled, data.feed)
            compare(findByName(general, "betaReason").visible, !data.feed)
            mouseClick(beta)
            compare(generalModel.betaAccessEnabled, data.switched)
            compare(beta.checked, data.switched)
        }

        // Each switch writes what it shows after a click, twice over, and
        // follows a change made elsewhere.
        function test_switchesWriteTheirSetting_data() {
            return [
                { tag: "tray", name: "traySwitch", setting: "systemTrayIconVisible" },
                { tag: "autostart", name: "autostartSwitch", setting: "autostartEnabled" },
                { tag: "prevent sleep", name: "preventSleepSwitch", setting: "preventSleepEnabled" },
            ]
        }
        function test_switchesWriteTheirSetting(data) {
            popup.close()
            tryCompare(popup, "visible", false, deadline)
            generalModel[data.setting] = false
            var control = findByName(general, data.name)
            mouseClick(control)
            compare(generalModel[data.setting], true)
            compare(control.checked, true)
            mouseClick(control)
            compare(generalModel[data.setting], false)
            compare(control.checked, false)
            generalModel[data.setting] = true
            compare(control.checked, true)
            generalModel[data.setting] = false
        }

        function test_choosingTimeSetsThePriorityRow() {
            var box = findByName(scheduling, "priorityBox")
            verify(box)
            compare(box.currentIndex, -1)
            box.activated(1)
            compare(priorities.index, 1)
            compare(box.currentIndex, 1)
            // No row chosen: nothing written.
            box.activated(-1)
            compare(priorities.index, 1)
        }

        function inPopup(name) {
            for (var i = 0; i < popup.contentChildren.length; ++i) {
                var found = findByName(popup.contentChildren[i], name)
                if (found)
                    return found
            }
            return null
        }

        function test_addNeedsACaptionAndEditNeedsTemplates() {
            popup.open()
            tryCompare(popup, "opened", true, deadline)
            var add = inPopup("addButton")
            var edit = inPopup("editButton")
            verify(add && edit)
            popup.newCaptionText = ""
            verify(!add.enabled)
            compare(popup.list.count, 0)
            compare(edit.enabled, false)
            popup.newCaptionText = "Evening walk"
            verify(add.enabled)
            mouseClick(add)
            compare(templatesModel.added, ["Evening walk"])
            rows.append({ object: storedCaption })
            compare(popup.list.count, 1)
            tryVerify(function () { return edit.enabled }, deadline)
            var badge = inPopup("countBadge")
            verify(badge.visible)
            compare(badge.number, 1)
        }
    }
}
