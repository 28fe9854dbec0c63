import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A story of the schedule: the first part's picture with the time and the
// number of parts.
PublicationView {
    id: root

    width: 87
    height: 153

    readonly property bool framed: root.errorState || root.expiredState

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: root.errorState ? Gui.Theme.palette.themeOrangeColor
             : root.expiredState ? Gui.Theme.palette.themeSecondBorderColor : Gui.Theme.palette.themeMutedBaseColor
    }
    Image {
        id: thumbnail
        objectName: "thumbnail"
        anchors.fill: parent
        anchors.margins: root.framed ? 3 : 0
        anchors.topMargin: root.framed ? 33 : 0
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
        cache: false
        clip: true
        sourceSize.height: height * 2
        source: root.viewModel ? root.viewModel.thumbnail : ""
    }
    Rectangle {
        width: parent.width
        height: 40
        gradient: Gradient {
            GradientStop { position: 0; color: "#99000000" }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    PhotoPlate {
        objectName: "timePlate"
        x: 4
        y: 4
        padding: 3
        Gui.Label {
            objectName: "timeText"
            color: "white"
            font.weight: Font.Medium
            text: root.timeText
        }
    }
    Image {
        objectName: "stateIcon"
        anchors.right: parent.right
        anchors.rightMargin: 6
        y: 8
        width: 16
        height: 16
        visible: root.framed
        source: root.errorState ? "qrc:/image/error.png" : "qrc:/image/expired.png"
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 36
        visible: root.viewModel !== null && root.viewModel.partsCount > 1
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: "#99000000" }
        }
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            spacing: 4
            Image { source: "qrc:/image/story-parts.png"; anchors.verticalCenter: parent.verticalCenter }
            Gui.Label {
                objectName: "partsCount"
                color: "white"
                text: root.viewModel ? root.viewModel.partsCount : ""
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        color: "#4d000000"
        visible: root.inProgress || root.postedState
        Gui.Spinner {
            anchors.centerIn: parent
            visible: root.inProgress
            running: visible
        }
        Image {
            anchors.centerIn: parent
            visible: root.postedState
            source: "qrc:/image/posted.png"
        }
    }
}
