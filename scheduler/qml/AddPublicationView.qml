import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui
import velquor.base 1.0 as Base
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0 as Tandrel
import velquor.application 1.0 as App

// The publication editor's panel: the post or story page, the posting date
// and time, and the command that hands the publication to the schedule.
Item {
    id: root
    objectName: "addPublicationView"

    property var viewModel: null
    property bool showTime: true
    readonly property bool onPostPage: viewModel !== null && viewModel.publicationType === App.AddPublicationViewModel.Post
    readonly property int warningLevel: viewModel ? viewModel.postingTimeWarningLevel : 0
    readonly property bool warningShown: viewModel !== null && viewModel.timeValid && viewModel.dateValid
                                         && warningLevel !== App.AddPublicationViewModel.Green
    readonly property string warningText: warningLevel === App.AddPublicationViewModel.Yellow
        ? qsTr("Selected time is close to time of another publication. In case of publishing errors side effects are possible.")
        : warningLevel === App.AddPublicationViewModel.Red
          ? qsTr("Selected time is too close to time of another publication.") : ""
    readonly property bool commandEnabled: viewModel !== null && viewModel.createAvailable && dateField.valid
                                           && timeField.valid && !(onPostPage && postView.locationUnresolved)
    readonly property bool scheduling: viewModel !== null && viewModel.scheduling
    // What the date and time fields in error have to say.
    readonly property string dateTimeMessage: !viewModel ? ""
        : dateField.errorState ? (dateField.valid ? dateRangeText() : qsTr("Enter the date as dd.mm.yyyy."))
        : timeField.errorState ? qsTr("This time has already passed. Choose a later time.") : ""
    // Why "Create" stays disabled, when the fields above do not say it.
    readonly property string blockedReason: {
        if (!viewModel || commandEnabled || scheduling || dateTimeMessage.length > 0)
            return ""
        if (onPostPage && !postView.photoReady)
            return qsTr("Add a photo to the post.")
        if (onPostPage && postView.captionMessage.length > 0)
            return qsTr("Correct the caption: %1").arg(postView.captionMessage)
        if (!onPostPage && !viewModel.addStoryViewModel.ready)
            return qsTr("Add a photo to the story, and replace or remove any part marked in orange.")
        if (!dateField.valid)
            return qsTr("Choose the publishing date.")
        if (!timeField.valid)
            return qsTr("Choose the publishing time.")
        // A time too close to another publication: the warning below says so.
        return ""
    }
    readonly property alias dateField: dateField
    readonly property alias timeField: timeField
    readonly property alias datePicker: datePopup
    // The user changed something since the editor opened; closing then asks.
    property bool edited: false

    signal closeRequested
    signal showCustomLocationPickerRequested
    signal showUserLocationPickerRequested
    signal showCaptionTemplatesEditorRequested

    implicitWidth: 566
    implicitHeight: 800

    Component.onDestruction: if (viewModel) viewModel.reset()
    Keys.forwardTo: [postView, storyView]

    function dateRangeText() {
        return qsTr("Choose a date from %1 to %2.")
            .arg(Base.Transform.dateTimeToString(viewModel.minimumDate(), dateField.dateFormat))
            .arg(Base.Transform.dateTimeToString(viewModel.maximumDate(), dateField.dateFormat))
    }

    function fillFields() {
        if (!viewModel || !viewModel.date || isNaN(viewModel.date.getTime()))
            return
        dateField.text = Base.Transform.dateTimeToString(viewModel.date, dateField.dateFormat)
        if (showTime)
            timeField.show(viewModel.date)
    }

    function schedule() {
        if (!commandEnabled)
            return
        if (onPostPage)
            postView.setTransform()
        // Closed once the engine has taken it; a refusal keeps the editor.
        viewModel.schedulePublication()
    }

    Component.onCompleted: fillFields()

    // The control Tab reached is scrolled into view.
    function showFocused() {
        var item = root.Window.activeFocusItem
        var inContent = false
        for (var up = item; up && !inContent; up = up.parent)
            inContent = up === content
        if (!inContent)
            return
        var top = item.mapToItem(content, 0, 0).y - 8
        var bottom = item.mapToItem(content, 0, item.height).y + 8
        var most = Math.max(0, scroller.contentHeight - scroller.height)
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top)
        else if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(most, bottom - scroller.height)
    }
    Connections {
        target: root.Window.window
        function onActiveFocusItemChanged() { root.showFocused() }
    }

    // Unsaved work asks before it goes. Answers true when it asked; the side
    // bar then closes through `close` only on "Discard".
    function holdClose(close) {
        if (!edited)
            return false
        var focused = root.Window.activeFocusItem
        Tandrel.MessageDialog.title = qsTr("Discard this publication?")
        Tandrel.MessageDialog.text = viewModel && viewModel.editing
            ? qsTr("Your changes will be lost. The scheduled publication stays as it was.")
            : qsTr("The photos, the caption and the time you entered will be lost.")
        Tandrel.MessageDialog.iconType = Mvvm.Dialog.QuestionIcon
        // Only an answer closes it: Escape keeps editing.
        Tandrel.MessageDialog.closable = false
        Tandrel.MessageDialog.buttons = [
            { text: qsTr("Discard"), role: Mvvm.Dialog.DestructiveButton, callback: function () { close() } },
            { text: qsTr("Keep editing"), role: Mvvm.Dialog.RejectButton, callback: function () {
                // The keys go back where they went before the question.
                Qt.callLater(function () { if (focused) focused.forceActiveFocus() })
            } }
        ]
        Tandrel.MessageDialog.openDialog()
        return true
    }

    // What a typed date or time gets wrong is scrolled into view.
    function reveal(item) {
        if (!item.visible)
            return
        // The column places a newly shown line only when it next lays out.
        content.forceLayout()
        var bottom = item.mapToItem(content, 0, item.height).y + 8
        if (bottom > scroller.contentY + scroller.height)
            scroller.contentY = Math.min(bottom - scroller.height, Math.max(0, scroller.contentHeight - scroller.height))
    }
    function showDateTimeMessage() {
        if (dateTimeMessage.length > 0)
            reveal(dateTimeText)
        if (datePopup.opened)
            placeDatePicker()
    }
    // Once the words are laid out; a timer of the view, unlike Qt.callLater,
    // never runs after the editor is gone (Create clears the words as it closes).
    Timer {
        id: dateTimeMessageShown
        interval: 0
        onTriggered: showDateTimeMessage()
    }
    onDateTimeMessageChanged: dateTimeMessageShown.restart()

    // The calendar goes with the date field's focus; a press on the calendar
    // leaves the keys with no item, with the pop-up or with its month arrows,
    // and they come back to the field.
    function followDateFocus() {
        if (dateField.activeFocus)
            return
        var window = dateField.Window.window
        var focused = window ? window.activeFocusItem : null
        var inCalendar = focused === (window ? window.contentItem : null)
        for (var item = focused; item && !inCalendar; item = item.parent)
            inCalendar = item === datePopup.contentItem.parent
        if (datePopup.opened && inCalendar)
            dateField.forceActiveFocus()
        else
            datePopup.close()
    }

    // The calendar beside the date field and the words under it, where the
    // window's rule puts a pop-up; where it fits on neither side, the form
    // scrolls until it does on one.
    function placeDatePicker() {
        var gap = 4
        content.forceLayout()
        datePopup.openerBottom = dateTimeText.visible ? dateTimeText.mapToItem(dateField, 0, dateTimeText.height).y
                                                      : dateField.height
        var room = Gui.Placement.room(dateField, 0, datePopup.openerBottom)
        var needed = datePopup.height + gap
        if (room && needed > room.above && needed > room.below) {
            var most = Math.max(0, scroller.contentHeight - scroller.height)
            if (scroller.contentY >= needed - room.above)
                scroller.contentY -= needed - room.above
            else if (most - scroller.contentY >= needed - room.below)
                scroller.contentY += needed - room.below
        }
        datePopup.place()
    }

    Rectangle {
        anchors.fill: parent
        color: Gui.Theme.palette.themeLightBaseColor
    }

    Item {
        id: header
        x: 20
        width: 526
        height: 60

        Gui.Label {
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("New Publication")
            font.pixelSize: 20
            font.bold: true
            color: Gui.Theme.palette.themeTextColor
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 18
            Gui.TabLink {
                objectName: "postTab"
                text: qsTr("Post")
                selected: root.onPostPage
                enabled: root.viewModel !== null && !root.viewModel.editing
                onClicked: root.viewModel.publicationType = App.AddPublicationViewModel.Post
            }
            Gui.TabLink {
                objectName: "storyTab"
                text: qsTr("Stories")
                selected: !root.onPostPage
                enabled: root.viewModel !== null && !root.viewModel.editing
                onClicked: root.viewModel.publicationType = App.AddPublicationViewModel.Story
            }
            Item {
                objectName: "locationButton"
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                activeFocusOnTab: true
                Keys.forwardTo: [locationKeys]
                Gui.KeyboardFocus {
                    id: locationKeys
                    onPressed: root.showUserLocationPickerRequested()
                }
                Image {
                    anchors.centerIn: parent
                    source: "qrc:/image/location-placeholder.png"
                    sourceSize: Qt.size(20, 20)
                    opacity: locationMouse.containsMouse ? 1 : 0.7
                }
                MouseArea {
                    id: locationMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.showUserLocationPickerRequested()
                    onContainsMouseChanged: {
                        if (typeof windowTooltip === "undefined" || !windowTooltip)
                            return
                        if (containsMouse)
                            windowTooltip.showTooltip(qsTr("Change Your Location"), parent, Qt.AlignHCenter)
                        else
                            windowTooltip.hideTooltip()
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        x: 20
        width: 536
        contentHeight: content.height + 20
        clip: true
        interactive: !postView.imageEditing
        boundsBehavior: Flickable.StopAtBounds
        Controls.ScrollBar.vertical: Gui.ScrollBar {}

        Column {
            id: content
            width: 526
            spacing: 16

            AddPostView {
                id: postView
                visible: root.onPostPage
                onEdited: root.edited = true
                width: parent.width
                height: visible ? implicitHeight : 0
                viewModel: root.viewModel ? root.viewModel.addPostViewModel : null
                onShowCustomLocationPickerRequested: root.showCustomLocationPickerRequested()
                onShowCaptionTemplatesEditorRequested: root.showCaptionTemplatesEditorRequested()
            }
            AddStoryView {
                id: storyView
                visible: !root.onPostPage
                height: visible ? implicitHeight : 0
                viewModel: root.viewModel ? root.viewModel.addStoryViewModel : null
                editing: root.viewModel !== null && root.viewModel.editing
                onEdited: root.edited = true
            }

            Row {
                spacing: 10
                Column {
                    spacing: 4
                    Gui.Label {
                        text: qsTr("Publishing Date")
                        color: Gui.Theme.palette.themeTextColor
                    }
                    Gui.DateTextField {
                        id: dateField
                        objectName: "dateField"
                        width: 258
                        // A whole text that is no date, a date outside the window, or
                        // a date left unfinished.
                        contentState: (!valid && text.length > 0 && (text.length === 10 || !activeFocus))
                                      || (valid && root.viewModel && !root.viewModel.dateValid)
                                      ? Gui.TextFieldStates.ErrorState : Gui.TextFieldStates.DefaultState
                        errorStateTooltip: root.dateTimeMessage
                        // Every valid text, also one valid date replacing another;
                        // `valid` may not have followed the text yet.
                        onDateChanged: {
                            if (!root.viewModel)
                                return
                            if (!Base.DateUtils.isValid(date)) {
                                // A date only passed through while typing (the century the
                                // field added, then a whole year) is not kept.
                                if (activeFocus && Base.DateUtils.isValid(typedFrom))
                                    root.viewModel.setScheduleDate(typedFrom)
                                return
                            }
                            root.viewModel.setScheduleDate(date)
                            if (root.viewModel.dateValid) {
                                picker.selectedDate = date
                                timeField.forceActiveFocus()
                            }
                        }
                        onTextEdited: root.edited = true
                        Keys.onReturnPressed: root.schedule()
                        Keys.onEnterPressed: root.schedule()
                        // The editor's date when the typing began.
                        property var typedFrom
                        onActiveFocusChanged: {
                            if (activeFocus && root.viewModel) {
                                typedFrom = root.viewModel.date
                                datePopup.open()
                            }
                            else if (!activeFocus)
                                Qt.callLater(root.followDateFocus)
                        }
                        // A click into the focused field brings the calendar back.
                        onPressed: if (root.viewModel && !datePopup.opened) datePopup.open()
                        // Escape closes an open calendar, not the editor.
                        Keys.onShortcutOverride: event.accepted = event.key === Qt.Key_Escape && datePopup.opened
                        Keys.onEscapePressed: {
                            if (datePopup.opened)
                                datePopup.close()
                            else
                                event.accepted = false
                        }
                    }
                }
                Column {
                    spacing: 4
                    Gui.Label {
                        text: qsTr("Time")
                        color: Gui.Theme.palette.themeTextColor
                    }
                    Gui.TimeTextField {
                        id: timeField
                        objectName: "timeField"
                        width: 258
                        contentState: valid && root.viewModel && root.viewModel.dateValid && !root.viewModel.timeValid
                                      ? Gui.TextFieldStates.ErrorState : Gui.TextFieldStates.DefaultState
                        errorStateTooltip: root.dateTimeMessage
                        onTextEdited: root.edited = true
                        // Enter in the last field creates, as the form's main button.
                        Keys.onReturnPressed: root.schedule()
                        Keys.onEnterPressed: root.schedule()
                        onTimeChanged: {
                            if (!valid || !root.viewModel || !time)
                                return
                            root.viewModel.setScheduleTime(time)
                            if (dateField.text.length === 0)
                                dateField.forceActiveFocus()
                        }
                    }
                }
            }

            Gui.FieldMessage {
                id: dateTimeText
                objectName: "dateTimeMessage"
                text: root.dateTimeMessage
            }

            Row {
                spacing: 10
                Gui.OutlineButton {
                    objectName: "cancelButton"
                    width: 258
                    height: 40
                    text: qsTr("Cancel")
                    enabled: !root.scheduling
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    onClicked: root.closeRequested()
                }
                Gui.PrimaryButton {
                    objectName: "createButton"
                    width: 258
                    height: 40
                    text: root.scheduling ? qsTr("Scheduling…")
                                          : root.viewModel && root.viewModel.editing ? qsTr("Save") : qsTr("Create")
                    // Kept bright while the engine works; schedule() ignores the
                    // clicks meanwhile.
                    enabled: root.commandEnabled || root.scheduling
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    onClicked: root.schedule()
                }
            }

            Gui.FieldMessage {
                id: blockedText
                objectName: "createBlocked"
                text: root.blockedReason
            }

            Gui.Label {
                objectName: "timeWarning"
                visible: root.warningShown
                width: parent.width
                wrapMode: Text.Wrap
                text: root.warningText
                color: root.warningLevel === App.AddPublicationViewModel.Red ? Gui.Theme.palette.themeOrangeColor
                                                                             : Gui.Theme.palette.themeTextSecondaryColor
            }
        }
    }

    // The post page's location suggestions, over the scrolled content.
    Tandrel.SuggestionsView {
        id: suggestions
        objectName: "locationSuggestions"
        flickable: scroller
    }

    Gui.AnchoredPopup {
        id: datePopup
        objectName: "datePicker"
        parent: dateField
        gap: 4
        // No padding: the calendar stays within the date field's column,
        // clear of the time's label.
        padding: 0
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutsideParent
        onAboutToShow: {
            picker.minimumDate = root.viewModel.minimumDate()
            picker.maximumDate = root.viewModel.maximumDate()
            // The month of the chosen day, also after paging to another one.
            picker.selectedMonth = picker.selectedDate.getMonth()
            picker.selectedYear = picker.selectedDate.getFullYear()
            root.placeDatePicker()
        }
        background: Rectangle {
            radius: 3
            color: Gui.Theme.palette.themeLightBaseColor
            border.color: Gui.Theme.palette.themeBorderColor
        }
        Gui.DatePicker {
            id: picker
            objectName: "calendar"
            daysOrderLocale: root.viewModel ? root.viewModel.calendarLocale : Qt.locale()
            onDateClicked: {
                root.edited = true
                dateField.text = Base.Transform.dateTimeToString(selectedDate, dateField.dateFormat)
                datePopup.close()
            }
        }
    }

    Gui.RoundButton {
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: 26
        height: 26
        iconSource: "qrc:/image/plus.png"
        iconRotation: 45
        enabled: !root.scheduling
        onClicked: root.closeRequested()
    }

    Connections {
        target: root.viewModel
        function onSchedulingFinished(scheduled) {
            if (!scheduled)
                return
            // Handed over: nothing is left to lose.
            root.edited = false
            root.closeRequested()
        }
        function onDateChanged() {
            if (!dateField.activeFocus && !timeField.activeFocus)
                root.fillFields()
        }
    }
}
