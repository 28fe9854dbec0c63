import QtQuick 2.15
import QtQuick.Window 2.15
import velquor.gui 1.1 as Gui

// The account's profile grid inside a phone: scheduled posts first, then
// the posts already on the site.
Item {
    id: root

    property var viewModel: null
    readonly property var account: viewModel ? viewModel.account : null
    readonly property int cell: 67

    width: phone.implicitWidth
    height: phone.implicitHeight

    // Once shown, the preview loads the account's posts from the site.
    readonly property bool shown: viewModel !== null && visible
    onShownChanged: if (shown) viewModel.active = true
    Component.onCompleted: if (shown) viewModel.active = true

    Image {
        id: phone
        source: "qrc:/image/iphone-preview.png"
    }

    Item {
        id: screen
        objectName: "previewScreen"
        width: (root.cell + 1) * 3
        height: 439
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 73
        clip: true
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: "white"
        }
        Row {
            x: 12
            y: 24
            spacing: 8
            Gui.RoundImage {
                width: 20
                height: 20
                source: root.account ? root.account.picture : ""
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.color: Gui.Theme.palette.themeBorderColor
                }
            }
            Gui.Label {
                anchors.verticalCenter: parent.verticalCenter
                font.weight: Font.Medium
                textFormat: Text.PlainText
                text: root.account ? root.account.username : ""
            }
        }
        GridView {
            id: grid
            objectName: "previewGrid"
            y: 58
            width: parent.width
            height: parent.height - y
            clip: true
            cellWidth: root.cell + 1
            cellHeight: root.cell + 1
            bottomMargin: 22
            model: root.viewModel ? root.viewModel.photoPaths : []
            // A cell waits with a plain tile until its picture is there.
            delegate: Item {
                width: root.cell
                height: root.cell
                Rectangle {
                    objectName: "previewPlaceholder"
                    anchors.fill: parent
                    visible: photo.status !== Image.Ready
                    color: Gui.Theme.palette.themeDelimiterColor
                }
                Image {
                    id: photo
                    objectName: "previewPhoto"
                    anchors.fill: parent
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                    clip: true
                    sourceSize.width: root.cell * Screen.devicePixelRatio
                    sourceSize.height: root.cell * Screen.devicePixelRatio
                    source: modelData
                }
            }
        }
    }
}
