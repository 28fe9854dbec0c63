import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui
import velquor.base 1.0 as Base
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
                                           && timeField.valid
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
            timeField.text = Base.Transform.dateTimeToString(viewModel.date, "hh:mm")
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
    onDateTimeMessageChanged: if (dateTimeMessage.length > 0) Qt.callLater(reveal, dateTimeText)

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
                        contentState: (text.length === 10 && !valid) || (valid && root.viewModel && !root.viewModel.dateValid)
                                      ? Gui.TextFieldStates.ErrorState : Gui.TextFieldStates.DefaultState
                        errorStateTooltip: root.dateTimeMessage
                        onValidChanged: {
                            if (!valid || !root.viewModel)
                                return
                            root.viewModel.setScheduleDate(date)
                            if (root.viewModel.dateValid) {
                                picker.selectedDate = date
                                timeField.forceActiveFocus()
                            }
                        }
                        onActiveFocusChanged: if (activeFocus && root.viewModel) datePopup.open()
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

    Controls.Popup {
        id: datePopup
        parent: dateField
        y: dateField.height + 4
        padding: 8
        closePolicy: Controls.Popup.CloseOnEscape | Controls.Popup.CloseOnPressOutsideParent
        onAboutToShow: {
            picker.minimumDate = root.viewModel.minimumDate()
            picker.maximumDate = root.viewModel.maximumDate()
        }
        background: Rectangle {
            radius: 4
            color: Gui.Theme.palette.themeLightBaseColor
            border.color: Gui.Theme.palette.themeBorderColor
        }
        Gui.DatePicker {
            id: picker
            daysOrderLocale: root.viewModel ? root.viewModel.calendarLocale : Qt.locale()
            onDateClicked: {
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
            if (scheduled)
                root.closeRequested()
        }
        function onDateChanged() {
            if (!dateField.activeFocus && !timeField.activeFocus)
                root.fillFields()
        }
    }
}
