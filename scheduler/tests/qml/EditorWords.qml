import QtQuick 2.15
import "qrc:/qml"

// The publication panel alone, as the side bar shows it.
Item {
    width: 600
    height: 1000

    AddPublicationView {
        objectName: "publicationView"
        height: 1000
        viewModel: publicationEditor
    }
}
