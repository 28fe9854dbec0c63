import QtQuick 2.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// The first-start login screen over the whole window.
Item {
    id: root

    property alias viewModel: form.viewModel
    property alias initialDescription: form.initialDescription
    readonly property alias form: form

    signal privacyClicked
    signal copyrightClicked

    // Shown, it takes the keys for its first field: what is typed first
    // is not lost.
    onVisibleChanged: {
        if (viewModel)
            viewModel.reset()
        if (visible)
            form.focusFirstField()
    }
    Component.onCompleted: if (visible) form.focusFirstField()
    Behavior on opacity { NumberAnimation { duration: 200 } }

    Image {
        anchors.fill: parent
        source: "qrc:/image/login-background.svg"
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectCrop
    }
    Gui.FocusTrap {}

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true
    }

    AddAccountView {
        id: form
        objectName: "form"
        initial: true
        width: 480
        height: implicitHeight
        anchors.horizontalCenter: parent.horizontalCenter
        y: (root.height - height) / 2 + offset
        property real offset: root.visible && form.state !== form.states.valid ? 0 : -20
        Behavior on offset { NumberAnimation { duration: 200 } }
        focus: true
    }

    Gui.Link {
        objectName: "copyrightLink"
        anchors.left: form.left
        anchors.top: form.bottom
        anchors.topMargin: 15
        text: qsTr("© Tandrel Scheduler developers")
        onClicked: root.copyrightClicked()
    }
    Gui.Link {
        objectName: "privacyLink"
        anchors.right: form.right
        anchors.top: form.bottom
        anchors.topMargin: 15
        text: qsTr("Privacy Policy")
        onClicked: root.privacyClicked()
    }
}
