import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0 as Tandrel
import velquor.application 1.0 as App

// The post page of the publication editor: the photo with its crop editor,
// the caption with its counter, emoji and templates, the link in bio and the
// location (typed with suggestions, or picked on the map).
Item {
    id: root
    objectName: "addPostView"

    property var viewModel: null
    readonly property var photoDraft: viewModel ? viewModel.photoDraft : null
    readonly property bool photoReady: photoDraft !== null && photoDraft.ready
    readonly property bool photoLoading: photoDraft !== null && photoDraft.loading
    // The photo is being moved (or zoomed while held): the form stays put.
    readonly property bool imageEditing: cropMouse.pressed
    readonly property string photoMessage: photoMessageFor(photoDraft ? photoDraft.error : 0)
    readonly property string captionMessage: captionMessageFor(viewModel ? viewModel.captionError : -1)
    readonly property int captionLength: caption.text.length
    readonly property alias caption: caption
    readonly property alias cropArea: cropArea
    readonly property alias locationField: locationField
    // The location box shows text no place was chosen for: a post would
    // go without it, so the editor does not create until it is resolved.
    readonly property bool locationUnresolved: locationField.text.length > 0
        && !(locationContainer && locationContainer.attachedLocationViewModel
             && locationField.text === locationContainer.text)
    readonly property var locationContainer: viewModel && viewModel.locationContainer ? viewModel.locationContainer : null
    readonly property var pickLocation: viewModel && viewModel.pickLocationViewModel ? viewModel.pickLocationViewModel
                                                                                     : null
    // The enclosing editor's suggestions list, when there is one.
    readonly property var suggestionsList: typeof suggestions !== "undefined" ? suggestions : null
    // The main view's tooltip window, when there is one.
    readonly property var tooltipWindow: typeof windowTooltip !== "undefined" ? windowTooltip : null

    signal showCustomLocationPickerRequested
    signal showCaptionTemplatesEditorRequested
    // The user changed the photo, its crop, the caption or the location.
    signal edited

    width: 525
    implicitHeight: content.height

    function photoMessageFor(error) {
        switch (error) {
        case App.PhotoDraftViewModel.BigFile:
            return qsTr("Image size must be less than %1MB.").arg(photoDraft.maxImgSize / 1000000)
        case App.PhotoDraftViewModel.InvalidFile:
            return qsTr("Can’t read input file.")
        case App.PhotoDraftViewModel.NotAFile:
            return qsTr("Only a photo file can be added, not a folder, pipe or device.")
        case App.PhotoDraftViewModel.TooLarge:
            return qsTr("This photo is too large: it may have up to %1 megapixels.")
                .arg(photoDraft.maxDecodedMegapixels)
        case App.PhotoDraftViewModel.UnsupportedFormat:
            return qsTr("Image format is not supported.")
        }
        return ""
    }

    function captionMessageFor(error) {
        switch (error) {
        case App.AddPostViewModel.TooManyHashtags:
            return qsTr("Too many hashtags. Instagram only allows up to %1 hashtags for captions.")
                .arg(viewModel.maxHashtagsCount)
        case App.AddPostViewModel.ContainEmail:
            return qsTr("E-mails aren't allowed in caption.")
        case App.AddPostViewModel.TooLongSequenceOfIdenticalSymbols:
            return qsTr("Too many consecutive identical characters")
        }
        return ""
    }

    function chooseFile() {
        if (typeof dialog === "undefined" || !photoDraft)
            return
        var files = dialog.showOpenDialog(true, qsTr("Image files (%1)").arg(photoDraft.imageFilesFilter))
        if (files.length > 0) {
            edited()
            photoDraft.setImage(files[0])
        }
    }

    // Called just before scheduling: hands the visible part to the draft
    // when the user cropped or turned the photo.
    function setTransform() {
        if (photoReady)
            cropArea.applyTransform()
    }

    Keys.onPressed: {
        if (event.matches(StandardKey.Paste) && photoDraft && photoDraft.setFromClipboard()) {
            event.accepted = true
            edited()
        }
    }

    Column {
        id: content
        width: parent.width
        spacing: 12

        // Without a photo: a small box to choose or drop one.
        Rectangle {
            id: dropBox
            objectName: "dropBox"
            visible: !root.photoReady
            width: 131
            height: 135
            radius: 4
            color: dropArea.containsDrag ? Gui.Theme.palette.themeFadeBlueColor : Gui.Theme.palette.themeMutedBaseColor
            activeFocusOnTab: true
            Keys.forwardTo: [dropKeys]
            Gui.KeyboardFocus {
                id: dropKeys
                onPressed: root.chooseFile()
            }
            border.color: root.photoMessage.length > 0 ? Gui.Theme.palette.themeOrangeColor
                                                       : Gui.Theme.palette.themeBorderColor
            Column {
                anchors.centerIn: parent
                width: parent.width - 12
                spacing: 4
                visible: !root.photoLoading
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
                    text: qsTr("or drop here")
                    color: Gui.Theme.palette.themeTextSecondaryColor
                }
            }
            Gui.Spinner {
                objectName: "dropBoxSpinner"
                anchors.centerIn: parent
                visible: root.photoLoading
                running: visible
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.chooseFile()
            }
        }
        Gui.Label {
            objectName: "dropBoxMessage"
            visible: !root.photoReady && root.photoMessage.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: root.photoMessage
            color: Gui.Theme.palette.themeOrangeColor
        }

        // With a photo: pan by dragging, zoom with the wheel.
        Item {
            id: cropArea
            objectName: "cropArea"
            visible: root.photoReady
            width: 525
            height: 525
            clip: true

            // The photo's own size: the picture shown may be a smaller copy.
            readonly property size photoSize: root.photoDraft && root.photoDraft.imageSize
                                              && root.photoDraft.imageSize.width > 0
                                              ? root.photoDraft.imageSize
                                              : Qt.size(photo.implicitWidth, photo.implicitHeight)
            // The photo's size as shown upright after the turn.
            readonly property real sourceWidth: turned ? photoSize.height : photoSize.width
            readonly property real sourceHeight: turned ? photoSize.width : photoSize.height
            readonly property bool turned: rotation === 90 || rotation === 270
            readonly property real minWidth: turned ? minAspect * width : height / maxAspect
            readonly property real minHeight: turned ? height / maxAspect : minAspect * width
            readonly property real maxAspect: root.photoDraft ? root.photoDraft.maxSupportedAspect : 1
            readonly property real minAspect: root.photoDraft ? root.photoDraft.minSupportedAspect : 1
            readonly property bool fills: shown.width >= width - 0.5 && shown.height >= height - 0.5
            property int rotation: 0
            property real scale: 1

            function clampScale(s) {
                var w = sourceWidth, h = sourceHeight
                if (w <= 0 || h <= 0)
                    return s
                if (w < h) {
                    s = Math.max(s, minWidth / w)
                    s = Math.min(s, 2 * width / w)
                    s = Math.max(s, height / h)
                } else {
                    s = Math.max(s, minHeight / h)
                    s = Math.min(s, 2 * height / h)
                    s = Math.max(s, width / w)
                }
                return s
            }
            function clampPosition() {
                shown.x = shown.width > width ? Math.min(0, Math.max(width - shown.width, shown.x))
                                              : (width - shown.width) / 2
                shown.y = shown.height > height ? Math.min(0, Math.max(height - shown.height, shown.y))
                                                : (height - shown.height) / 2
            }
            function zoomTo(s, centreX, centreY) {
                var old = scale
                scale = clampScale(s)
                shown.x = centreX - (centreX - shown.x) * scale / old
                shown.y = centreY - (centreY - shown.y) * scale / old
                clampPosition()
            }
            function fit() {
                scale = clampScale(width / Math.max(sourceWidth, sourceHeight))
                clampPosition()
                shown.x = (width - shown.width) / 2
                shown.y = (height - shown.height) / 2
                clampPosition()
            }
            function fill() {
                scale = clampScale(width / Math.min(sourceWidth, sourceHeight))
                shown.x = (width - shown.width) / 2
                shown.y = (height - shown.height) / 2
                clampPosition()
            }
            function rotate() {
                rotation = (rotation + 90) % 360
                fit()
            }
            // The visible rectangle in the photo's own (unturned) pixels.
            function applyTransform() {
                var left = Math.max(0, -shown.x) / scale
                var top = Math.max(0, -shown.y) / scale
                var w = Math.min(shown.width, width - Math.max(0, shown.x)) / scale
                var h = Math.min(shown.height, height - Math.max(0, shown.y)) / scale
                var W = photoSize.width, H = photoSize.height
                var covers = left < 0.5 && top < 0.5 && w > sourceWidth - 0.5 && h > sourceHeight - 0.5
                if (covers && rotation === 0)
                    return
                var x, y, cw, ch
                if (rotation === 90) {
                    x = top; y = H - (left + w); cw = h; ch = w
                } else if (rotation === 180) {
                    x = W - (left + w); y = H - (top + h); cw = w; ch = h
                } else if (rotation === 270) {
                    x = W - (top + h); y = left; cw = h; ch = w
                } else {
                    x = left; y = top; cw = w; ch = h
                }
                root.photoDraft.setTransform(rotation, Math.max(0, Math.round(x)), Math.max(0, Math.round(y)),
                                             Math.round(cw), Math.round(ch))
            }

            Rectangle {
                anchors.fill: parent
                color: Gui.Theme.palette.themeAccentBaseColor
            }
            Item {
                id: shown
                width: cropArea.sourceWidth * cropArea.scale
                height: cropArea.sourceHeight * cropArea.scale
                Image {
                    id: photo
                    objectName: "cropPhoto"
                    anchors.centerIn: parent
                    width: cropArea.photoSize.width * cropArea.scale
                    height: cropArea.photoSize.height * cropArea.scale
                    rotation: cropArea.rotation
                    cache: false
                    asynchronous: false
                    smooth: true
                    onStatusChanged: if (status === Image.Ready) cropArea.fit()
                }
            }
            // Rule of thirds.
            Repeater {
                model: 2
                Rectangle {
                    x: (index + 1) * cropArea.width / 3
                    width: 1
                    height: cropArea.height
                    color: "#80ffffff"
                }
            }
            Repeater {
                model: 2
                Rectangle {
                    y: (index + 1) * cropArea.height / 3
                    width: cropArea.width
                    height: 1
                    color: "#80ffffff"
                }
            }
            // A replacement loading: the photo it replaces stays until then.
            LoadingDisc {
                objectName: "photoSpinner"
                anchors.centerIn: parent
                visible: root.photoLoading
            }
            MouseArea {
                id: cropMouse
                anchors.fill: parent
                hoverEnabled: true
                preventStealing: true
                cursorShape: pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor
                property real lastX
                property real lastY
                onPressed: { lastX = mouse.x; lastY = mouse.y }
                onPositionChanged: {
                    if (!pressed)
                        return
                    shown.x += mouse.x - lastX
                    shown.y += mouse.y - lastY
                    lastX = mouse.x
                    lastY = mouse.y
                    cropArea.clampPosition()
                    root.edited()
                }
                // The wheel zooms with Ctrl held or while the photo is held;
                // otherwise it scrolls the form, as everywhere else.
                onWheel: {
                    if (!pressed && !(wheel.modifiers & Qt.ControlModifier)) {
                        wheel.accepted = false
                        return
                    }
                    cropArea.zoomTo(cropArea.scale * Math.pow(1.0003, wheel.angleDelta.y), wheel.x, wheel.y)
                    root.edited()
                }
            }
        }
        Rectangle {
            objectName: "photoMessageBand"
            visible: root.photoReady && root.photoMessage.length > 0
            width: parent.width
            height: 30
            color: Gui.Theme.palette.themeOrangeColor
            Gui.Label {
                anchors.centerIn: parent
                text: root.photoMessage
                color: "#ffffff"
            }
        }
        Item {
            visible: root.photoReady
            width: parent.width
            height: photoButtons.height
            Row {
                id: photoButtons
                spacing: 16
                Gui.TextButton {
                    objectName: "fitButton"
                    iconSource: "qrc:/image/fit.png"
                    text: cropArea.fills ? qsTr("Resize to fit") : qsTr("Resize to fill")
                    onClicked: {
                        cropArea.fills ? cropArea.fit() : cropArea.fill()
                        root.edited()
                    }
                }
                Gui.TextButton {
                    objectName: "rotateButton"
                    iconSource: "qrc:/image/rotate-cw.png"
                    text: qsTr("Rotate")
                    onClicked: {
                        cropArea.rotate()
                        root.edited()
                    }
                }
                Gui.TextButton {
                    objectName: "replaceButton"
                    iconSource: "qrc:/image/upload-small.png"
                    text: qsTr("Replace")
                    onClicked: root.chooseFile()
                }
            }
            Gui.Label {
                objectName: "zoomHint"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, parent.width - photoButtons.width - 16)
                elide: Text.ElideRight
                text: qsTr("Ctrl + wheel to zoom")
                color: Gui.Theme.palette.themeTextSecondaryColor
                font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            }
        }

        Item {
            width: parent.width
            height: caption.height + counter.height + 4
            Tandrel.CommentArea {
                id: caption
                objectName: "captionArea"
                width: parent.width
                height: 150
                placeholderText: qsTr("Write a caption...")
                plusOrDeleteVisible: false
                templateButtonVisible: true
                contentState: root.captionMessage.length > 0 ? Gui.TextFieldStates.ErrorState
                                                             : Gui.TextFieldStates.DefaultState
                errorStateTooltip: root.captionMessage
                onTextChanged: {
                    if (root.viewModel && text !== root.viewModel.caption) {
                        root.viewModel.caption = text
                        root.edited()
                    }
                }
                onEmojiOpenRequested: emojiPicker.open()
                onInTemplatesChanged: if (inTemplates) templates.open()
            }
            Gui.Label {
                id: counter
                objectName: "captionCounter"
                anchors.top: caption.bottom
                anchors.topMargin: 4
                anchors.right: parent.right
                text: root.captionLength + "/" + (root.viewModel ? root.viewModel.maxCaptionLenth : 2200)
                color: root.viewModel && root.captionLength >= root.viewModel.maxCaptionLenth
                       ? Gui.Theme.palette.themeOrangeColor : Gui.Theme.palette.themeTextSecondaryColor
            }
            Tandrel.EmojiPickerView {
                id: emojiPicker
                objectName: "emojiPicker"
                opener: caption
                onEmojiPicked: caption.textArea.insert(caption.textArea.cursorPosition, code)
                onClosed: caption.emojiButton.selected = false
            }
            CaptionTemplatesView {
                id: templates
                opener: caption
                viewModel: root.viewModel ? root.viewModel.captionTemplatesViewModel : null
                newCaptionText: caption.text
                windowTooltip: root.tooltipWindow
                onTemplatePicked: {
                    if (!root.viewModel)
                        return
                    root.viewModel.caption = text
                    root.edited()
                }
                onEditClicked: root.showCaptionTemplatesEditorRequested()
                onClosed: caption.inTemplates = false
            }
        }

        Column {
            width: parent.width
            spacing: 4
            Gui.Label {
                text: qsTr("Link in bio")
                color: Gui.Theme.palette.themeTextColor
            }
            Gui.TextField {
                objectName: "linkInBio"
                width: parent.width
                enabled: false
                placeholderText: qsTr("Coming soon")
                text: root.viewModel ? root.viewModel.linkInBio : ""
            }
        }

        Column {
            width: parent.width
            spacing: 4
            Gui.Label {
                text: qsTr("Location")
                color: Gui.Theme.palette.themeTextColor
            }
            Row {
                width: parent.width
                spacing: 8
                Gui.TextField {
                    id: locationField
                    objectName: "locationField"
                    width: parent.width - mapButton.width - parent.spacing
                    placeholderText: qsTr("Add Location...")
                    errorStateTooltip: qsTr("Impossible to find any suggestions")
                    Keys.forwardTo: root.suggestionsList ? [root.suggestionsList] : []
                    // Escape over the suggestions closes them, not the editor.
                    Keys.onShortcutOverride: event.accepted = event.key === Qt.Key_Escape
                                                              && root.suggestionsList !== null
                                                              && root.suggestionsList.visible
                    // Edits by the user, not the attached location's title shown.
                    onTextEdited: {
                        root.edited()
                        root.locationTyped(text)
                    }
                    // Text no place was chosen for stays, with its words, until
                    // the person clears it or picks a place; an empty box has
                    // nothing to be in error about, however it was emptied.
                    onTextChanged: {
                        if (text.length === 0 && contentState !== Gui.TextFieldStates.DefaultState) {
                            if (root.pickLocation)
                                root.pickLocation.state = App.PickLocationViewModel.DefaultState
                            contentState = Gui.TextFieldStates.DefaultState
                        }
                    }
                }
                // A square of its own, its icon clear of the editor's scroll
                // bar that runs along the content's right edge.
                Gui.IconButton {
                    id: mapButton
                    objectName: "mapButton"
                    width: 32
                    height: 32
                    anchors.verticalCenter: locationField.verticalCenter
                    iconSource: "qrc:/image/map.png"
                    tooltipText: qsTr("Map")
                    enabled: root.viewModel !== null && !!root.viewModel.customLocationPickerViewModel
                    onClicked: {
                        root.viewModel.customLocationPickerViewModel.attachLocationViewModel(root.locationContainer)
                        root.showCustomLocationPickerRequested()
                    }
                }
            }
            Gui.FieldMessage {
                objectName: "locationMessage"
                text: root.locationUnresolved && locationField.contentState !== Gui.TextFieldStates.LoadingState
                      ? qsTr("Choose a place for this text from the list or on the map, or clear it: a post keeps only a chosen place.")
                      : ""
            }
        }
    }

    // Typing detaches the attached location and asks for suggestions.
    function locationTyped(text) {
        if (!locationContainer || !pickLocation)
            return
        if (locationContainer.attachedLocationViewModel && text !== locationContainer.text)
            locationContainer.attachedLocationViewModel = null
        if (text.length === 0) {
            pickLocation.state = App.PickLocationViewModel.DefaultState
            locationField.contentState = Gui.TextFieldStates.DefaultState
            return
        }
        locationField.contentState = Gui.TextFieldStates.LoadingState
        pickLocation.makeSuggestions(text)
    }
    function chooseLocation(location) {
        if (!locationContainer || !location)
            return
        locationContainer.attachedLocationViewModel = location
        edited()
        pickLocation.state = App.PickLocationViewModel.DefaultState
        locationField.contentState = Gui.TextFieldStates.DefaultState
        // The field now shows the chosen title: the list goes until the next edit.
        if (suggestionsList)
            suggestionsList.dismissed = true
    }
    Connections {
        target: root.pickLocation
        function onLocationSuggestionsAvailable() {
            if (root.suggestionsList)
                root.suggestionsList.setupSuggestions(root.pickLocation.suggestions, locationField, suggestionRow)
        }
    }
    Connections {
        target: root.locationContainer
        // Also a place picked on the map.
        function onTextChanged() {
            if (!root.locationContainer.attachedLocationViewModel)
                return
            locationField.text = root.locationContainer.text
            root.edited()
        }
    }
    Component {
        id: suggestionRow
        Rectangle {
            id: row
            readonly property bool highlighted: ListView.isCurrentItem
            readonly property var location: model.object
            function select() { root.chooseLocation(location) }
            objectName: "suggestionRow"
            width: ListView.view ? ListView.view.width : 0
            height: 40
            color: highlighted || rowMouse.containsMouse ? Gui.Theme.palette.themeListHoveredColor : "transparent"
            Image {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                x: 10
                visible: row.location && row.location.type !== App.LocationType.Suggestions
                source: "qrc:/image/location-gray.png"
                sourceSize: Qt.size(14, 18)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                x: 32
                width: parent.width - 42
                Gui.Label {
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: row.location ? row.location.title : ""
                }
                Gui.Label {
                    width: parent.width
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    color: Gui.Theme.palette.themeTextSecondaryColor
                    font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
                    text: !row.location ? "" : row.location.description.length > 0 ? row.location.description
                                                                                    : row.location.title
                }
            }
            MouseArea {
                id: rowMouse
                anchors.fill: parent
                hoverEnabled: true
                onClicked: row.select()
            }
        }
    }

    // The stored caption back into the field (a refused text snaps back).
    function showCaption() {
        if (!viewModel || caption.text === viewModel.caption)
            return
        var atEnd = caption.textArea.cursorPosition === caption.text.length
        caption.text = viewModel.caption
        if (atEnd)
            caption.textArea.cursorPosition = caption.text.length
    }

    onViewModelChanged: {
        showCaption()
        locationField.text = locationContainer ? locationContainer.text : ""
    }
    Connections {
        target: root.viewModel
        function onCaptionChanged() { root.showCaption() }
    }
    Connections {
        target: root.photoDraft
        // The address stays the same for a new picture: load it afresh.
        function onImageChanged() {
            photo.source = ""
            if (root.photoDraft.ready) {
                cropArea.rotation = 0
                photo.source = root.photoDraft.imagePath
            }
        }
    }
    Component.onCompleted: {
        showCaption()
        if (photoReady)
            photo.source = photoDraft.imagePath
    }

    DropArea {
        id: dropArea
        anchors.fill: parent
        onDropped: {
            if (drop.hasUrls && root.photoDraft && root.photoDraft.setImageUrl(drop.urls[0])) {
                drop.accept()
                root.edited()
            }
        }
    }
}
