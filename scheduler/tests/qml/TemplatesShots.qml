import QtQuick 2.15
import QtQuick.Controls 2.15
import "qrc:/qml"

// The templates popup beside the editor, on one view.
Item {
    width: 900
    height: 680

    CaptionTemplatesView {
        id: popup
        x: 20
        y: 20
        viewModel: templates
        newCaptionText: "Morning light over the harbour"
        closePolicy: Popup.NoAutoClose

    }

    CaptionTemplatesEditorView {
        x: 460
        y: 20
        height: 640
        viewModel: templates
        editedRow: 1
    }
}
