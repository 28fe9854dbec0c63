import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0 as Tandrel
import velquor.application 1.0 as App

// The story page of the publication editor: one cell per part, five to a
// row, the empty placeholder last.
Item {
    id: root
    objectName: "addStoryView"

    property var viewModel: null
    property bool editing: false
    readonly property int columns: 5
    readonly property int cellWidth: 96
    readonly property int cellHeight: 176
    readonly property int cellSpacing: 10
    readonly property int draftCount: cells.count
    readonly property alias grid: grid

    // The user added, replaced or removed a part.
    signal edited

    width: columns * cellWidth + (columns - 1) * cellSpacing
    implicitHeight: grid.height

    function messageFor(draft) {
        if (!draft)
            return ""
        switch (draft.error) {
        case App.PhotoDraftViewModel.BigFile:
            return qsTr("Photo file should have size smaller then %1 Mb").arg(draft.maxImgSize / 1000000)
        case App.PhotoDraftViewModel.InvalidFile:
            return qsTr("Can't read file")
        case App.PhotoDraftViewModel.NotAFile:
            return qsTr("Only a photo file can be added, not a folder, pipe or device.")
        case App.PhotoDraftViewModel.TooLarge:
            return qsTr("This photo is too large: it may have up to %1 megapixels.").arg(draft.maxDecodedMegapixels)
        case App.PhotoDraftViewModel.UnsupportedFormat:
            return qsTr("Image format is not supported.")
        }
        switch (draft.status) {
        case App.Publication.Scheduled:
            return qsTr("Wasn't published")
        case App.Publication.NotPosted:
            return qsTr("Publishing was interrupted by a connection error or an Instagram issue. ")
                + qsTr("Please check if everything’s OK on your end and try again.")
        case App.Publication.Posted:
            return qsTr("Successfully published")
        }
        return ""
    }

    function fileError(draft) {
        return draft !== null && (draft.error === App.PhotoDraftViewModel.BigFile
                                  || draft.error === App.PhotoDraftViewModel.InvalidFile
                                  || draft.error === App.PhotoDraftViewModel.NotAFile
                                  || draft.error === App.PhotoDraftViewModel.TooLarge
                                  || draft.error === App.PhotoDraftViewModel.UnsupportedFormat)
    }

    function chooseFileFor(draft) {
        if (typeof dialog === "undefined" || !draft)
            return
        var files = dialog.showOpenDialog(true, qsTr("Image files (%1)").arg(draft.imageFilesFilter))
        if (files.length > 0) {
            edited()
            draft.setImage(files[0])
        }
    }

    function showTip(text, item) {
        if (typeof windowTooltip !== "undefined" && windowTooltip && text.length > 0)
            windowTooltip.showTooltip(text, item, Qt.AlignHCenter)
    }

    function remove(index) {
        edited()
        viewModel.remove(index)
    }

    function hideTip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip()
    }

    Keys.onPressed: {
        if (event.matches(StandardKey.Paste) && viewModel && viewModel.canAddPhoto() && viewModel.addFromClipboard()) {
            event.accepted = true
            edited()
        }
    }

    Grid {
        id: grid
        objectName: "storyGrid"
        columns: root.columns
        spacing: root.cellSpacing

        Repeater {
            id: cells
            model: root.viewModel ? root.viewModel.storyDrafts : null

            delegate: Item {
                id: cell
                objectName: "storyCell" + index
                width: root.cellWidth
                height: root.cellHeight

                readonly property var draft: model.object
                readonly property bool filled: draft !== null && draft.ready
                readonly property bool loading: draft !== null && draft.loading
                readonly property bool posted: filled && draft.status === App.Publication.Posted
                readonly property string message: root.messageFor(draft)
                readonly property bool messageBelow: draft !== null && (root.fileError(draft)
                                                     || draft.status === App.Publication.NotPosted)
                readonly property bool framed: draft !== null && (root.fileError(draft)
                                               || draft.status === App.Publication.NotPosted
                                               || draft.status === App.Publication.Scheduled)

                Rectangle {
                    anchors.fill: parent
                    radius: 4
                    color: cellDrop.containsDrag ? Gui.Theme.palette.themeFadeBlueColor
                                                 : Gui.Theme.palette.themeMutedBaseColor
                    border.width: cell.framed ? 2 : 1
                    border.color: cell.framed ? Gui.Theme.palette.themeOrangeColor : Gui.Theme.palette.themeBorderColor
                }
                Image {
                    id: picture
                    objectName: "cellPicture"
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: cell.filled
                    fillMode: Image.PreserveAspectCrop
                    sourceSize.width: root.cellWidth * 2
                    // A stored part is a file, read off the GUI thread.
                    asynchronous: true
                    cache: false
                    clip: true
                    source: cell.filled ? cell.draft.imagePath : ""
                    Connections {
                        target: cell.draft
                        // The address stays the same for a new picture.
                        function onImageChanged() {
                            picture.source = ""
                            if (cell.filled)
                                picture.source = cell.draft.imagePath
                        }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    visible: cell.posted
                    color: "#4d000000"
                    Image {
                        anchors.centerIn: parent
                        source: "qrc:/image/posted.png"
                    }
                }
                Gui.Label {
                    objectName: "partNumber"
                    visible: cell.filled
                    anchors.top: parent.top
                    anchors.topMargin: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: index + 1
                    color: "#ffffff"
                    style: Text.Outline
                    styleColor: "#80000000"
                    font.bold: true
                }
                Column {
                    visible: !cell.filled && !cell.loading
                    anchors.centerIn: parent
                    width: parent.width - 8
                    spacing: 4
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: "qrc:/image/upload.png"
                    }
                    Gui.Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Select file")
                        color: Gui.Theme.palette.themePrimaryColor
                    }
                    Gui.Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: qsTr("or drop here")
                        color: Gui.Theme.palette.themeTextSecondaryColor
                    }
                }
                LoadingDisc {
                    objectName: "cellSpinner"
                    anchors.centerIn: parent
                    visible: cell.loading
                }
                Rectangle {
                    objectName: "cellMessage"
                    visible: cell.messageBelow && cell.message.length > 0
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: messageText.implicitHeight + 6
                    color: "#ccffffff"
                    Gui.Label {
                        id: messageText
                        anchors.centerIn: parent
                        width: parent.width - 6
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        text: cell.message
                        color: Gui.Theme.palette.themeOrangeColor
                    }
                }
                MouseArea {
                    id: cellMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: cell.filled ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onEntered: root.showTip(cell.message, cell)
                    onExited: root.hideTip()
                    onClicked: {
                        if (mouse.button === Qt.RightButton)
                            menu.popupAt(cellMouse, mouse.x, mouse.y)
                        else if (!cell.filled)
                            root.chooseFileFor(cell.draft)
                    }
                }
                Row {
                    objectName: "hoverButtons"
                    visible: cell.filled && !cell.posted && cellMouse.containsMouse
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: cell.messageBelow ? 40 : 8
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Gui.IconButton {
                        iconSource: "qrc:/image/upload-small.png"
                        normalColor: "#ffffff"
                        onClicked: root.chooseFileFor(cell.draft)
                        onContainsMouseChanged: containsMouse ? root.showTip(qsTr("Replace"), this) : root.hideTip()
                    }
                    Gui.IconButton {
                        objectName: "deleteButton"
                        iconSource: "qrc:/image/trash_20x20.png"
                        normalColor: "#ffffff"
                        onClicked: root.remove(index)
                        onContainsMouseChanged: containsMouse ? root.showTip(qsTr("Delete"), this) : root.hideTip()
                    }
                }
                Gui.Menu {
                    id: menu
                    Controls.Action {
                        text: qsTr("Choose photo...")
                        onTriggered: root.chooseFileFor(cell.draft)
                    }
                    Controls.Action {
                        text: qsTr("Remove")
                        enabled: cell.filled
                        onTriggered: root.remove(index)
                    }
                }
                DropArea {
                    id: cellDrop
                    anchors.fill: parent
                    onDropped: {
                        if (drop.hasUrls && root.viewModel.dropUrl(index, drop.urls[0])) {
                            drop.accept()
                            root.edited()
                        }
                    }
                }
            }
        }
        // Empty cells that complete the last row.
        Repeater {
            model: (root.columns - cells.count % root.columns) % root.columns
            Rectangle {
                objectName: "fillerCell"
                width: root.cellWidth
                height: root.cellHeight
                radius: 4
                color: "transparent"
                border.color: Gui.Theme.palette.themePlaceholderColor
            }
        }
    }
}
