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
