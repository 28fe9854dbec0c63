import QtQuick 2.15
import "qrc:/qml"

// The publication panel alone, as the side bar shows it in the program's first
// window size.
Item {
    width: 600
    height: 650

    AddPublicationView {
        objectName: "publicationView"
        height: 650
        viewModel: publicationEditor
    }
}
