import QtQuick 2.15
import QtTest 1.15
import velquor.application 1.0 as App
import "qrc:/qml"

// The post and story pages over QtObject fakes: the photo and caption
// warnings, the caption counter, the crop handed to the draft and the story
// grid's cells.
Item {
    id: root
    width: 1200
    height: 1400

    QtObject {
        id: postDraft
        property bool ready: false
        property bool loading: false
        property int error: App.PhotoDraftViewModel.NoError
        property int status: -1
        property string imagePath: ""
        property size imageSize: Qt.size(0, 0)
        property int maxImgSize: 20000000
        property int maxDecodedMegapixels: 25
        property real maxSupportedAspect: 1.262
        property real minSupportedAspect: 0.519
        property string imageFilesFilter: "*.jpg *.png"
        property var dropped: []
        property var transform: null
        signal imageChanged(bool wasReady)
        function setImageUrl(url) { dropped = dropped.concat([url]); return true }
        function setFromClipboard() { return false }
        function setTransform(rotation, x, y, width, height) { transform = [rotation, x, y, width, height] }
    }
    QtObject {
        id: postModel
        property var photoDraft: postDraft
        property string caption: ""
        property int captionError: App.AddPostViewModel.NoError
        property int maxCaptionLenth: 2200
        property int maxHashtagsCount: 30
        property string linkInBio: ""
        property var captionTemplatesViewModel: null
    }

    AddPostView {
        id: post
        viewModel: postModel
    }

    ListModel {
        id: drafts
    }
    QtObject {
        id: storyModel
        property var storyDrafts: drafts
        property var removed: []
        function remove(index) { removed = removed.concat([index]); return true }
        function canAddPhoto() { return true }
        function dropUrl(index, url) { return true }
    }
    Component {
        id: storyDraft
        QtObject {
            property bool ready: true
            property bool loading: false
            property int error: App.PhotoDraftViewModel.NoError
            property int status: -1
            property string imagePath: "qrc:/image/application-logo.png"
            property int maxImgSize: 20000000
            property int maxDecodedMegapixels: 25
            property string imageFilesFilter: "*.jpg"
            signal imageChanged(bool wasReady)
        }
    }

    AddStoryView {
        id: story
        y: 800
        viewModel: storyModel
    }

    QtObject {
        id: publicationModel
        property int publicationType: App.AddPublicationViewModel.Post
        property var addPostViewModel: postModel
        property var addStoryViewModel: storyModel
        property var date: new Date(2026, 11, 15, 10, 30)
        property bool dateValid: true
        property bool timeValid: true
        property bool createAvailable: true
        property int postingTimeWarningLevel: App.AddPublicationViewModel.Green
        property bool editing: false
        property bool scheduling: false
        property int handedOver: 0
        property var calendarLocale: Qt.locale()
        signal schedulingFinished(bool scheduled)
        function reset() {}
        function minimumDate() { return new Date(2026, 11, 14) }
        function maximumDate() { return new Date(2027, 2, 14) }
        function setScheduleDate(value) {}
        function setScheduleTime(value) {}
        function schedulePublication() {
            ++handedOver
            scheduling = true
            createAvailable = false
            return true
        }
    }

    AddPublicationView {
        id: publication
        x: 600
        height: 780
        viewModel: publicationModel
    }

    TestCase {
        name: "Editors"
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
            return null
        }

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

        function init() {
            postDraft.ready = false
            postDraft.error = App.PhotoDraftViewModel.NoError
            postDraft.imagePath = ""
            postDraft.imageSize = Qt.size(0, 0)
            postDraft.transform = null
            postModel.caption = ""
            postModel.captionError = App.AddPostViewModel.NoError
            drafts.clear()
            storyModel.removed = []
        }

        function test_photoMessages_data() {
            return [
                { tag: "big", error: App.PhotoDraftViewModel.BigFile, text: "Image size must be less than 20MB." },
                { tag: "invalid", error: App.PhotoDraftViewModel.InvalidFile, text: "Can’t read input file." },
                { tag: "not a file", error: App.PhotoDraftViewModel.NotAFile,
                  text: "Only a photo file can be added, not a folder, pipe or device." },
                { tag: "too large", error: App.PhotoDraftViewModel.TooLarge,
                  text: "This photo is too large: it may have up to 25 megapixels." },
                { tag: "format", error: App.PhotoDraftViewModel.UnsupportedFormat,
                  text: "Image format is not supported." },
                { tag: "aspect", error: App.PhotoDraftViewModel.UnsupportedAspect, text: "" },
                { tag: "none", error: App.PhotoDraftViewModel.NoError, text: "" }
            ]
        }

        // Without a photo the message sits under the drop box; with one, in
        // the band under the crop editor.
        function test_photoMessages(data) {
            postDraft.error = data.error
            compare(post.photoMessage, data.text)
            var below = findByName(post, "dropBoxMessage")
            var band = findByName(post, "photoMessageBand")
            verify(findByName(post, "dropBox").visible)
            compare(below.visible, data.text.length > 0)
            compare(band.visible, false)
            postDraft.imagePath = "qrc:/image/application-logo.png"
            postDraft.ready = true
            postDraft.imageChanged(false)
            verify(!findByName(post, "dropBox").visible)
            verify(findByName(post, "cropArea").visible)
            compare(band.visible, data.text.length > 0)
        }

        function test_captionMessages_data() {
            return [
                { tag: "hashtags", error: App.AddPostViewModel.TooManyHashtags,
                  text: "Too many hashtags. Instagram only allows up to 30 hashtags for captions." },
                { tag: "email", error: App.AddPostViewModel.ContainEmail, text: "E-mails aren't allowed in caption." },
                { tag: "repeat", error: App.AddPostViewModel.TooLongSequenceOfIdenticalSymbols,
                  text: "Too many consecutive identical characters" },
                { tag: "none", error: App.AddPostViewModel.NoError, text: "" }
            ]
        }

        function test_captionMessages(data) {
            postModel.captionError = data.error
            compare(post.captionMessage, data.text)
            var area = findByName(post, "captionArea")
            compare(area.errorState, data.text.length > 0)
            compare(area.errorStateTooltip, data.text)
        }

        // Typing writes the caption; a caption the model changes (or refuses)
        // comes back into the field. The counter turns orange at the limit.
        function test_captionCounter() {
            var area = findByName(post, "captionArea")
            var counter = findByName(post, "captionCounter")
            area.text = "Hello #sea"
            compare(postModel.caption, "Hello #sea")
            compare(counter.text, "10/2200")
            var orange = "#ff7d40"
            verify(!Qt.colorEqual(counter.color, orange))
            postModel.caption = "Picked template"
            compare(area.text, "Picked template")
            var full = ""
            for (var i = 0; i < 2200; ++i)
                full += "a"
            postModel.caption = full
            compare(counter.text, "2200/2200")
            verify(Qt.colorEqual(counter.color, orange))
            postModel.caption = full.substring(1)
            compare(counter.text, "2199/2200")
            verify(!Qt.colorEqual(counter.color, orange))
        }

        function test_cropTransform_data() {
            return [
                { tag: "picture in full", size: Qt.size(0, 0), side: 128 },
                // The draft shows a smaller copy of a large photo.
                { tag: "picture shrunk to a quarter", size: Qt.size(512, 512), side: 512 }
            ]
        }

        // A square photo filling the square area needs no crop; zoomed in and
        // turned, the visible part goes to the draft in the photo's pixels.
        function test_cropTransform(data) {
            postDraft.imagePath = "qrc:/image/application-logo.png"
            postDraft.imageSize = data.size
            postDraft.ready = true
            postDraft.imageChanged(false)
            var crop = findByName(post, "cropArea")
            tryCompare(findByName(post, "cropPhoto"), "status", Image.Ready, deadline)
            post.setTransform()
            compare(postDraft.transform, null)
            compare(findByName(post, "fitButton").text, "Resize to fit")
            var half = data.side / 2

            crop.zoomTo(crop.scale * 2, 0, 0)
            post.setTransform()
            compare(postDraft.transform, [0, 0, 0, half, half])

            crop.rotate()
            compare(crop.rotation, 90)
            crop.zoomTo(crop.scale * 2, 0, 0)
            post.setTransform()
            // The upper left of the turned photo is its lower left.
            compare(postDraft.transform, [90, 0, half, half, half])
        }

        // The zoom never lets a feed photo's width drop below the area's
        // height over the widest ratio, nor grow past twice the area.
        function test_zoomLimits() {
            postDraft.imagePath = "qrc:/image/application-logo.png"
            postDraft.ready = true
            postDraft.imageChanged(false)
            var crop = findByName(post, "cropArea")
            tryCompare(findByName(post, "cropPhoto"), "status", Image.Ready, deadline)
            crop.zoomTo(100, 0, 0)
            compare(crop.scale * 128, 2 * 525)
            crop.zoomTo(0.001, 0, 0)
            compare(crop.scale * 128, 525)
        }

        function test_timeWarnings_data() {
            return [
                { tag: "green", level: App.AddPublicationViewModel.Green, text: "", red: false },
                { tag: "yellow", level: App.AddPublicationViewModel.Yellow,
                  text: "Selected time is close to time of another publication. In case of publishing errors side effects are possible.",
                  red: false },
                { tag: "red", level: App.AddPublicationViewModel.Red,
                  text: "Selected time is too close to time of another publication.", red: true }
            ]
        }

        // Shown only for a valid moment; orange only when it blocks.
        function test_timeWarnings(data) {
            publicationModel.postingTimeWarningLevel = data.level
            var warning = findByName(publication, "timeWarning")
            compare(warning.visible, data.text.length > 0)
            compare(warning.text, data.text)
            var orange = Qt.colorEqual(warning.color, "#ff7d40")
            compare(orange, data.red)
            publicationModel.timeValid = false
            verify(!warning.visible)
            publicationModel.timeValid = true
            publicationModel.postingTimeWarningLevel = App.AddPublicationViewModel.Green
        }

        // The fields come from the moment; editing offers Save and locks the
        // page.
        function test_publicationFields() {
            compare(publication.dateField.text, "15.12.2026")
            compare(publication.timeField.text, "10:30")
            verify(publication.commandEnabled)
            compare(findByName(publication, "createButton").text, "Create")
            publicationModel.editing = true
            compare(findByName(publication, "createButton").text, "Save")
            verify(!findByName(publication, "storyTab").enabled)
            publicationModel.editing = false
            publicationModel.createAvailable = false
            verify(!publication.commandEnabled)
            publicationModel.createAvailable = true
        }

        SignalSpy {
            id: closing
            target: publication
            signalName: "closeRequested"
        }

        // While the engine prepares the post the editor says so and cannot
        // be left; it closes on the engine's yes and stays on its no.
        function test_scheduling() {
            // The button's place once the earlier steps' layout has run.
            tryVerify(function () { return laidOut(publication) }, deadline, "the editor never laid out")
            closing.clear()
            var create = findByName(publication, "createButton")
            var cancel = findByName(publication, "cancelButton")
            mouseClick(create)
            compare(publicationModel.handedOver, 1)
            compare(create.text, "Scheduling…")
            compare(create.opacity, 1)
            verify(!cancel.enabled)
            verify(!findByName(publication, "closeButton").enabled)
            mouseClick(create)
            compare(publicationModel.handedOver, 1)

            publicationModel.scheduling = false
            publicationModel.createAvailable = true
            publicationModel.schedulingFinished(false)
            compare(closing.count, 0)
            compare(create.text, "Create")
            verify(cancel.enabled)
            publicationModel.schedulingFinished(true)
            compare(closing.count, 1)
            publicationModel.handedOver = 0
        }

        function addDrafts(count) {
            for (var i = 0; i < count; ++i)
                drafts.append({ object: storyDraft.createObject(root) })
        }

        // Seven parts and a placeholder fill two rows of five.
        function test_storyGrid() {
            addDrafts(7)
            var placeholder = storyDraft.createObject(root, { ready: false, imagePath: "" })
            drafts.append({ object: placeholder })
            compare(story.draftCount, 8)
            var fillers = 0
            for (var i = 0; i < story.grid.children.length; ++i)
                if (story.grid.children[i].objectName === "fillerCell")
                    ++fillers
            compare(fillers, 2)
            var cell = findByName(story, "storyCell6")
            compare(findByName(cell, "partNumber").text, "7")
            verify(findByName(cell, "cellPicture").visible)
            verify(!findByName(findByName(story, "storyCell7"), "partNumber").visible)
        }

        function test_storyCellMessages_data() {
            return [
                { tag: "invalid", error: App.PhotoDraftViewModel.InvalidFile, status: -1,
                  text: "Can't read file", below: true },
                { tag: "not a file", error: App.PhotoDraftViewModel.NotAFile, status: -1,
                  text: "Only a photo file can be added, not a folder, pipe or device.", below: true },
                { tag: "too large", error: App.PhotoDraftViewModel.TooLarge, status: -1,
                  text: "This photo is too large: it may have up to 25 megapixels.", below: true },
                { tag: "big", error: App.PhotoDraftViewModel.BigFile, status: -1,
                  text: "Photo file should have size smaller then 20 Mb", below: true },
                { tag: "not posted", error: 0, status: App.Publication.NotPosted,
                  text: "Publishing was interrupted by a connection error or an Instagram issue. "
                        + "Please check if everything’s OK on your end and try again.", below: true },
                { tag: "scheduled", error: 0, status: App.Publication.Scheduled,
                  text: "Wasn't published", below: false },
                { tag: "posted", error: 0, status: App.Publication.Posted,
                  text: "Successfully published", below: false },
                { tag: "new", error: 0, status: -1, text: "", below: false }
            ]
        }

        function test_storyCellMessages(data) {
            drafts.append({ object: storyDraft.createObject(root, { error: data.error, status: data.status }) })
            var cell = findByName(story, "storyCell0")
            compare(cell.message, data.text)
            compare(findByName(cell, "cellMessage").visible, data.below)
        }

        // A posted part cannot be replaced or deleted from its cell.
        function test_storyHoverButtons() {
            addDrafts(1)
            drafts.append({ object: storyDraft.createObject(root, { status: App.Publication.Posted }) })
            var first = findByName(story, "storyCell0")
            var second = findByName(story, "storyCell1")
            mouseMove(first, 40, 40)
            tryCompare(findByName(first, "hoverButtons"), "visible", true, deadline)
            mouseClick(findByName(first, "deleteButton"))
            compare(storyModel.removed, [0])
            mouseMove(second, 40, 40)
            tryCompare(findByName(first, "hoverButtons"), "visible", false, deadline)
            verify(!findByName(second, "hoverButtons").visible)
        }
    }
}
