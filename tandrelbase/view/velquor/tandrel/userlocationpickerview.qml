import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// "Your Location": the user picks the point the suggestions start from.
FocusScope {
    id: root

    property var viewModel: null
    readonly property alias mapView: mapView

    signal closeRequested

    function save() {
        if (viewModel)
            viewModel.userLocation = mapView.coordinate
        closeRequested()
    }

    implicitWidth: 900
    implicitHeight: 560

    CloseShortcuts { owner: root; onActivated: root.closeRequested() }

    MapView {
        id: mapView
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: panel.left
        viewModel: root.viewModel
        centerVisible: true
        focus: true
    }

    Rectangle {
        id: panel
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 210
        color: Gui.Theme.palette.themeLightBaseColor

        Gui.IconButton {
            anchors.right: parent.right
            anchors.rightMargin: 15
            y: 20
            iconSource: "qrc:/image/close.png"
            tooltipText: qsTr("Close")
            onClicked: root.closeRequested()
        }
        Column {
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 15
            Gui.Label {
                width: parent.width - 20
                text: qsTr("Your Location")
                font.bold: true
                font.pixelSize: Gui.Theme.textMetrics.titlePixelSize
                wrapMode: Text.Wrap
            }
            Gui.Label {
                width: parent.width
                wrapMode: Text.Wrap
                color: Gui.Theme.palette.themeTextSecondaryColor
                text: qsTr("Select the location of current interest and the application will suggest the places "
                           + "closest to this location first.")
            }
            Gui.Label {
                width: parent.width
                wrapMode: Text.Wrap
                color: Gui.Theme.palette.themeTextSecondaryColor
                text: qsTr("The choice only affects the relevance of the suggested "
                           + "locations, the ability to search for remote places remains available.")
            }
        }
        Column {
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            x: 20
            width: parent.width - 40
            spacing: 10
            Gui.PrimaryButton {
                objectName: "save"
                width: parent.width
                text: qsTr("Save")
                onClicked: root.save()
            }
            Gui.ShadowButton {
                objectName: "cancel"
                width: parent.width
                text: qsTr("Cancel")
                onClicked: root.closeRequested()
            }
        }
    }
}
