import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui
import velquor.mvvm 1.0 as Mvvm
import velquor.tandrel 1.0 as Tandrel
import velquor.application 1.0 as Application

// One account's week: a row per day with its publications, paging between
// weeks, and the buttons that add a publication or show the preview.
FocusScope {
    id: root

    // The account view model.
    property var viewModel: null
    readonly property var scheduleViewModel: viewModel && viewModel.scheduleViewModel ? viewModel.scheduleViewModel : null
    readonly property var period: scheduleViewModel ? scheduleViewModel.period : null
    readonly property int filterType: period ? period.filterType.type : Application.PublicationType.Photo
    readonly property bool showsPosts: filterType !== Application.PublicationType.StoryPhoto
    property bool mobilePreviewVisible: false
    property bool dropEnabled: true
    // How often the program has started; 0 on the first run.
    property int runCount: 0
    // The accounts screen's account actions for the "more" menu.
    property var reloginAction: null
    property var removeAction: null
    // Today, for tests to pin; the view follows the clock otherwise.
    property date today: new Date()
    readonly property alias firstRunHint: firstRunPopup

    signal addPublicationRequested(int type, var date, string imagePath)
    signal editPublicationRequested(var publication)
    signal feedbackRequested(string problem)

    function sameDay(a, b) {
        return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate()
    }
    function notPast(day) {
        var start = new Date(today.getFullYear(), today.getMonth(), today.getDate())
        return day.getTime() >= start.getTime()
    }
    function periodText(begin, end) {
        if (!begin || !end || isNaN(begin.getTime()) || isNaN(end.getTime()))
            return ""
        var sameYear = begin.getFullYear() === end.getFullYear()
        return Qt.formatDate(begin, sameYear ? "dd MMM" : "dd MMM, yyyy") + " - " + Qt.formatDate(end, "dd MMM, yyyy")
    }
    function askRemove(publication) {
        Tandrel.MessageDialog.title = qsTr("Are you sure that you want to remove this publication?")
        Tandrel.MessageDialog.text = qsTr("You cannot undo this action.")
        Tandrel.MessageDialog.iconType = Mvvm.Dialog.QuestionIcon
        Tandrel.MessageDialog.iconSource = ""
        Tandrel.MessageDialog.buttons = [
            { text: qsTr("Remove"), role: Mvvm.Dialog.DestructiveButton,
              callback: function () { root.scheduleViewModel.removePublication(publication) } },
            { text: qsTr("Cancel"), role: Mvvm.Dialog.RejectButton, callback: function () {} }
        ]
        Tandrel.MessageDialog.openDialog()
    }

    // The week's moment in sight (now, or the publication just made or
    // edited) is brought into the days' view: its card with a margin, else
    // its day's row. A new moment moves the view only when it is out of
    // sight, only as far as it must in whole days, its top never above the
    // view. A new week, until the person scrolls, and every new view size
    // show the moment from as near the week's first day as the view allows:
    // where the person had scrolled means nothing in a view of another size.
    property bool sightKept: true
    function bringIntoSight(fromTop) {
        var moment = period ? period.inSight : undefined
        if (!moment || isNaN(moment.getTime()))
            return
        var row = null
        for (var i = 0; i < dayRows.count; ++i)
            if (dayRows.itemAt(i) && sameDay(dayRows.itemAt(i).day, moment))
                row = dayRows.itemAt(i)
        if (!row)
            return
        row.layOut()
        dayColumn.forceLayout()
        var top = row.y
        var bottom = row.y + row.height
        var card = row.cardAt(moment)
        if (card) {
            top = card.mapToItem(dayColumn, 0, 0).y - 15
            bottom = card.mapToItem(dayColumn, 0, card.height).y + 15
        }
        var from = fromTop ? 0 : days.contentY
        var y = from
        if (bottom > y + days.height)
            y = bottom - days.height
        if (top < y)
            y = top
        // Scrolled down: on to the next day's top where the moment still
        // shows from there, so that no cut day stands under the header.
        for (var j = 0; y > from && j < dayRows.count; ++j) {
            var cut = dayRows.itemAt(j)
            if (cut && cut.y < y && cut.y + cut.height > y) {
                var next = cut.y + cut.height
                if (next <= top && next <= days.contentHeight - days.height)
                    y = next
                break
            }
        }
        days.contentY = Math.max(0, Math.min(y, days.contentHeight - days.height))
        sightKept = true
    }
    function showFromTop() { bringIntoSight(true) }
    function showFromHere() { bringIntoSight(false) }
    function keepInSight() {
        if (sightKept)
            Qt.callLater(showFromTop)
    }
    onPeriodChanged: keepInSight()
    Connections {
        target: root.period
        ignoreUnknownSignals: true
        function onInSightChanged() {
            root.sightKept = true
            Qt.callLater(root.showFromHere)
        }
    }

    Keys.onLeftPressed: if (period && period.movePreviousAvailable) period.moveToPreviousWeek()
    Keys.onRightPressed: if (period && period.moveNextAvailable) period.moveToNextWeek()

    Connections {
        target: root.scheduleViewModel
        function onFeedbackRequested(problem) { root.feedbackRequested(problem) }
    }

    Item {
        id: weekArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: root.mobilePreviewVisible && root.showsPosts ? parent.width / 2 : parent.width

        // Header: the account and the period. Where both do not fit on one
        // line (the preview beside a small window), the period goes below.
        Item {
            id: header
            readonly property bool stacked: 24 + userName.implicitWidth + 8 + moreButton.width + 16
                                            + periodRow.width + 24 > width
            width: parent.width
            height: stacked ? 100 : 64
            Gui.Label {
                id: userName
                objectName: "userName"
                x: 24
                y: (64 - height) / 2
                width: Math.min(implicitWidth, header.width - x - 8 - moreButton.width - 24)
                elide: Text.ElideRight
                font.pixelSize: 22
                font.weight: Font.Bold
                textFormat: Text.PlainText
                text: root.viewModel ? root.viewModel.username : ""
            }
            Gui.IconButton {
                id: moreButton
                objectName: "moreButton"
                anchors.left: userName.right
                anchors.leftMargin: 8
                anchors.verticalCenter: userName.verticalCenter
                width: 24
                height: 24
                iconSource: "qrc:/image/list.png"
                onClicked: accountMenu.popupAt(moreButton, 0, moreButton.height)
                Rectangle {
                    objectName: "tokenDot"
                    width: 6
                    height: 6
                    radius: 3
                    anchors.right: parent.right
                    anchors.top: parent.top
                    color: Gui.Theme.palette.themeOrangeColor
                    visible: root.viewModel !== null && root.viewModel.tokenState === 1
                }
                Gui.Menu {
                    id: accountMenu
                    objectName: "moreMenu"
                    Gui.MenuItem {
                        text: qsTr("Show on Instagram")
                        onTriggered: root.viewModel.showOnInstagram()
                    }
                    Gui.MenuSeparator {}
                    Gui.MenuItem {
                        text: root.reloginAction ? root.reloginAction.text : ""
                        enabled: root.reloginAction !== null && root.reloginAction.enabled
                        onTriggered: root.reloginAction.trigger()
                    }
                    Gui.MenuItem {
                        objectName: "logOutItem"
                        text: root.removeAction ? root.removeAction.text : ""
                        enabled: root.removeAction !== null && root.removeAction.enabled
                        onTriggered: root.removeAction.trigger()
                    }
                }
            }
            Row {
                id: periodRow
                anchors.right: parent.right
                anchors.rightMargin: 24
                y: header.stacked ? 56 : (64 - height) / 2
                spacing: 8
                Gui.Label {
                    objectName: "periodText"
                    anchors.verticalCenter: parent.verticalCenter
                    font.weight: Font.Medium
                    text: root.period ? root.periodText(root.period.periodBegin, root.period.periodEnd) : ""
                }
                Gui.RoundActionButton {
                    objectName: "previousWeek"
                    width: 28
                    height: 28
                    iconSource: "qrc:/image/back-arrow.png"
                    tooltipText: qsTr("Previous week")
                    enabled: root.period !== null && root.period.movePreviousAvailable
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    onClicked: root.period.moveToPreviousWeek()
                }
                Gui.RoundActionButton {
                    objectName: "nextWeek"
                    width: 28
                    height: 28
                    iconSource: "qrc:/image/back-arrow.png"
                    iconRotation: 180
                    tooltipText: qsTr("Next week")
                    enabled: root.period !== null && root.period.moveNextAvailable
                    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
                    onClicked: root.period.moveToNextWeek()
                }
                Gui.OutlineButton {
                    objectName: "thisWeek"
                    width: Math.max(80, implicitWidth)
                    text: qsTr("Today")
                    enabled: root.period !== null && root.period.moveToThisWeekAvailable
                    onClicked: root.period.moveToThisWeek()
                }
            }
        }

        Flickable {
            id: days
            objectName: "days"
            anchors.top: header.bottom
            // The band of the floating buttons below is kept free of cards.
            anchors.bottom: buttonBand.top
            width: parent.width
            contentHeight: dayColumn.height
            clip: true
            onMovementStarted: root.sightKept = false
            onWidthChanged: Qt.callLater(root.showFromTop)
            onHeightChanged: Qt.callLater(root.showFromTop)
            Column {
                id: dayColumn
                width: days.width
                onHeightChanged: root.keepInSight()
                Repeater {
                    id: dayRows
                    model: root.period ? root.period.dateFilters : []
                    delegate: Item {
                        id: dayRow
                        objectName: "day" + index
                        readonly property var dayFilter: modelData
                        readonly property date day: dayFilter.date
                        readonly property bool isToday: root.sameDay(day, root.today)
                        readonly property bool open: root.dropEnabled && root.notPast(day)
                        width: dayColumn.width
                        height: Math.max(130, cells.y + cells.height + 15)
                        function layOut() { cells.forceLayout() }
                        // The card of the publication at that moment.
                        function cardAt(moment) {
                            for (var i = 0; i < cards.count; ++i) {
                                var card = cards.itemAt(i)
                                if (card && card.publication && card.publication.timestamp
                                        && card.publication.timestamp.getTime() === moment.getTime())
                                    return card
                            }
                            return null
                        }

                        Rectangle {
                            anchors.fill: parent
                            color: dropArea.containsDrag ? Gui.Theme.palette.themeListHoveredColor : "transparent"
                        }
                        Rectangle {
                            width: parent.width
                            height: 1
                            anchors.bottom: parent.bottom
                            color: Gui.Theme.palette.themeDelimiterColor
                        }
                        MouseArea {
                            objectName: "dayClick"
                            anchors.fill: parent
                            enabled: dayRow.open
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.addPublicationRequested(root.filterType, dayRow.day, "")
                        }
                        DropArea {
                            id: dropArea
                            objectName: "dayDrop"
                            anchors.fill: parent
                            enabled: dayRow.open
                            onEntered: {
                                drag.accepted = drag.hasUrls
                                if (drag.hasUrls)
                                    drag.action = Qt.CopyAction
                            }
                            onDropped: {
                                if (!drop.hasUrls || drop.urls.length === 0)
                                    return
                                var path = root.scheduleViewModel.localFile(drop.urls[0])
                                if (path === "")
                                    return
                                drop.acceptProposedAction()
                                root.addPublicationRequested(root.filterType, dayRow.day, path)
                            }
                        }
                        Column {
                            x: 20
                            y: 14
                            width: 40
                            Gui.Label {
                                objectName: "dayNumber"
                                anchors.horizontalCenter: parent.horizontalCenter
                                font.pixelSize: 22
                                font.weight: Font.Bold
                                color: dayRow.isToday ? Gui.Theme.palette.themePrimaryColor : Gui.Theme.palette.themeTextColor
                                text: dayRow.day.getDate()
                            }
                            Rectangle {
                                width: parent.width
                                height: 1
                                color: Gui.Theme.palette.themeDelimiterColor
                            }
                            Gui.Label {
                                objectName: "dayName"
                                anchors.horizontalCenter: parent.horizontalCenter
                                color: Gui.Theme.palette.themeTextSecondaryColor
                                text: dayRow.isToday ? qsTr("Today") : Qt.formatDate(dayRow.day, "ddd")
                            }
                        }
                        Flow {
                            id: cells
                            x: 65
                            y: 30
                            width: parent.width - x - 15
                            spacing: 15
                            Repeater {
                                id: cards
                                model: dayRow.dayFilter
                                delegate: Loader {
                                    readonly property var publication: model.object
                                    sourceComponent: publication && publication.publicationType.isPost
                                                     ? postCell : storyCell
                                    Component {
                                        id: postCell
                                        PostView {
                                            viewModel: publication
                                            tooltipRightEdge: cells.width - parent.x
                                            onEditRequested: root.editPublicationRequested(publication)
                                            onRemoveRequested: root.askRemove(publication)
                                            onFeedbackRequested: root.feedbackRequested(problem)
                                        }
                                    }
                                    Component {
                                        id: storyCell
                                        StoryView {
                                            viewModel: publication
                                            tooltipRightEdge: cells.width - parent.x
                                            onEditRequested: root.editPublicationRequested(publication)
                                            onRemoveRequested: root.askRemove(publication)
                                            onFeedbackRequested: root.feedbackRequested(problem)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Item {
            id: buttonBand
            objectName: "buttonBand"
            anchors.bottom: parent.bottom
            width: parent.width
            // The first-run hint takes a room of its own above the buttons.
            height: Math.max(addButton.height, 44) + 2 * 12 + (firstRunPopup.opened ? firstRunPopup.room : 0)
        }
        Item {
            id: buttonRow
            anchors.bottom: parent.bottom
            width: parent.width
            height: Math.max(addButton.height, 44) + 2 * 12
        }

        Gui.RoundTextButton {
            id: addButton
            objectName: "addButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: buttonRow.verticalCenter
            text: root.showsPosts ? qsTr("Add New Post") : qsTr("Add New Story")
            enabled: root.viewModel !== null
            onClicked: root.addPublicationRequested(root.filterType, undefined, "")
        }
        Gui.RoundActionButton {
            objectName: "previewButton"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: buttonRow.verticalCenter
            width: 44
            height: 44
            visible: root.showsPosts
            iconSource: "qrc:/image/smartphone.png"
            onClicked: root.mobilePreviewVisible = !root.mobilePreviewVisible
        }
    }

    Item {
        anchors.left: weekArea.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        visible: root.mobilePreviewVisible && root.showsPosts
        MobilePreviewView {
            objectName: "mobilePreview"
            anchors.centerIn: parent
            // A low window shrinks the phone rather than cut it off.
            scale: Math.max(0.1, Math.min(1, (parent.height - 24) / height, (parent.width - 24) / width))
            viewModel: root.scheduleViewModel ? root.scheduleViewModel.mobilePreview : null
        }
    }

    // First run: where publications begin. It sits in a room of its own
    // above the add button, never over a day, and goes for good at any press
    // outside it (which still reaches what was pressed) or once the first
    // publication exists. While something covers the week it waits.
    readonly property int publicationCount: !scheduleViewModel ? 0
        : scheduleViewModel.scheduledPostsCount + scheduleViewModel.scheduledStoriesCount
          + scheduleViewModel.notPostedPostsCount + scheduleViewModel.notPostedStoriesCount
    onPublicationCountChanged: if (publicationCount > 0) firstRunPopup.dismissed = true
    Controls.Popup {
        id: firstRunPopup
        objectName: "firstRunPopup"
        property bool dismissed: false
        readonly property bool wanted: root.runCount === 0 && root.viewModel !== null && !dismissed
                                       && root.publicationCount === 0 && root.visible && root.dropEnabled
        onWantedChanged: wanted ? open() : close()
        Component.onCompleted: if (wanted) open()
        // Closed by a press outside while still wanted: that was the person.
        onClosed: if (wanted) dismissed = true

        parent: buttonBand
        // Its height and the room it takes come from its words alone, not
        // from where it stands.
        readonly property real room: hintColumn.implicitHeight + topPadding + bottomPadding + 12
        x: Math.round((buttonBand.width - width) / 2)
        y: 12
        width: 340
        padding: 16
        contentHeight: hintColumn.implicitHeight
        modal: false
        focus: false
        closePolicy: Controls.Popup.CloseOnPressOutside
        enter: null
        exit: null
        background: Rectangle {
            radius: 6
            color: Gui.Theme.palette.themeLightBaseColor
            border.color: Gui.Theme.palette.themeBorderColor
        }
        Column {
            id: hintColumn
            objectName: "firstRunHint"
            width: parent.width
            spacing: 10
            Gui.Label {
                font.weight: Font.Bold
                text: qsTr("Schedule New Publication")
            }
            Gui.Label {
                objectName: "firstRunText"
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("Click “%1” to create a publication. You can plan both posts and stories. Publications will only be published if the application is running.")
                      .arg(addButton.text)
            }
            Gui.PrimaryButton {
                objectName: "firstRunSchedule"
                text: qsTr("Schedule")
                onClicked: {
                    firstRunPopup.dismissed = true
                    root.addPublicationRequested(root.filterType, undefined, "")
                }
            }
        }
    }
}
