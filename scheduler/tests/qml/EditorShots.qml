import QtQuick 2.15
import "qrc:/qml"

// The post page and the story page side by side, on one view.
Item {
    width: 1200
    height: 900

    AddPostView {
        id: postView
        objectName: "postView"
        x: 20
        y: 20
        viewModel: postEditor
    }

    AddStoryView {
        objectName: "storyView"
        x: 600
        y: 20
        viewModel: storyEditor
    }
}
