import QtQuick 2.15
import QtTest 1.15
import velquor.application 1.0 as App
import "qrc:/qml"

// The post and story pages while a photo loads, over QtObject fakes of
// their own.
Item {
    id: root
    width: 1200
    height: 900

    QtObject {
        id: postDraft
        property bool ready: false
        property bool loading: false
        property int error: App.PhotoDraftViewModel.NoError
        property int status: -1
        property string imagePath: ""
        property size imageSize: Qt.size(0, 0)
        property int maxImgSize: 20000000
        property real maxSupportedAspect: 1.262
        property real minSupportedAspect: 0.519
        property string imageFilesFilter: "*.jpg"
        signal imageChanged(bool wasReady)
        function setTransform(rotation, x, y, width, height) {}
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
        function remove(index) { return true }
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
            property string imageFilesFilter: "*.jpg"
            signal imageChanged(bool wasReady)
        }
    }

    AddStoryView {
        id: story
        x: 600
        viewModel: storyModel
    }

    TestCase {
        name: "EditorSpinners"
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

        // The spinner turns where the photo will show: in the drop box for
        // the first, over the photo it replaces, in the story cell it fills.
        function test_spinnerWhereThePhotoGoes() {
            var boxSpinner = findByName(post, "dropBoxSpinner")
            var photoSpinner = findByName(post, "photoSpinner")
            verify(!boxSpinner.visible)
            postDraft.loading = true
            verify(boxSpinner.visible)
            verify(!photoSpinner.visible)
            postDraft.imagePath = "qrc:/image/application-logo.png"
            postDraft.ready = true
            postDraft.imageChanged(false)
            verify(!boxSpinner.visible)
            verify(photoSpinner.visible)
            postDraft.loading = false
            verify(!photoSpinner.visible)

            drafts.append({ object: storyDraft.createObject(root) })
            var placeholder = storyDraft.createObject(root, { ready: false, imagePath: "", loading: true })
            drafts.append({ object: placeholder })
            verify(!findByName(findByName(story, "storyCell0"), "cellSpinner").visible)
            var spinner = findByName(findByName(story, "storyCell1"), "cellSpinner")
            verify(spinner.visible)
            placeholder.loading = false
            verify(!spinner.visible)
        }
    }
}
