import QtQuick 2.15
import "qrc:/qml"

// The publication panel on its post page beside a story page, on one view.
Item {
    width: 1240
    height: 1000

    AddPublicationView {
        objectName: "publicationView"
        height: 1000
        viewModel: publicationEditor
    }

    AddStoryView {
        objectName: "storyView"
        x: 620
        y: 20
        viewModel: storyEditor
    }
}
