import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.application 1.0

// The feedback form: a rating (not for a problem report), the user's text
// and an e-mail address to answer to.
FocusScope {
    id: root

    property var viewModel: null
    readonly property bool problemReport: viewModel !== null && viewModel.problemReport
    readonly property bool canSend: experience.text.trim().length > 0 && Base.String.isEmail(email.text)
    readonly property alias experienceText: experience.text
    readonly property alias emailText: email.text

    signal backRequested
    signal closeWindowRequested

    function send() {
        if (!canSend || viewModel === null)
            return
        viewModel.postFeedback(experience.text, email.text)
        closeWindowRequested()
    }

    implicitWidth: 480
    implicitHeight: column.implicitHeight + 40

    Component.onDestruction: if (viewModel) viewModel.reset()

    CloseShortcuts { owner: root; onActivated: root.closeWindowRequested() }

    Column {
        id: column
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 15

        Row {
            id: marks
            objectName: "marks"
            anchors.horizontalCenter: parent.horizontalCenter
            height: 52 + markText.height
            spacing: 2
            visible: !root.problemReport
            Repeater {
                model: [
                    { mark: FeedbackViewModel.Excellent, icon: "qrc:/image/mark-love.png", text: qsTr("Excellent") },
                    { mark: FeedbackViewModel.PrettyGood, icon: "qrc:/image/mark-like.png", text: qsTr("Pretty good") },
                    { mark: FeedbackViewModel.Average, icon: "qrc:/image/mark-neutral.png", text: qsTr("Average") },
                    { mark: FeedbackViewModel.Poor, icon: "qrc:/image/mark-unhappy.png", text: qsTr("Poor") },
                    { mark: FeedbackViewModel.Outrageous, icon: "qrc:/image/mark-angry.png", text: qsTr("Outrageous") }
                ]
                delegate: Item {
                    objectName: "mark" + modelData.mark
                    readonly property bool lit: markArea.containsMouse
                                                || (root.viewModel !== null && root.viewModel.mark === modelData.mark)
                    width: 48 + 40
                    height: 52
                    Image {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 48
                        height: 48
                        source: parent.lit ? "qrc:/image/mark-back-hovered.png" : "qrc:/image/mark-back.png"
                    }
                    Gui.ColoredImage {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 10
                        source: modelData.icon
                        color: parent.lit ? Gui.Theme.palette.themePrimaryColor : "transparent"
                    }
                    Gui.Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: parent.bottom
                        visible: parent.lit
                        text: modelData.text
                        color: Gui.Theme.palette.themeTextSecondaryColor
                        font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
                    }
                    MouseArea {
                        id: markArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: if (root.viewModel) root.viewModel.mark = modelData.mark
                    }
                }
            }
        }
        // Keeps room for the caption under a lit mark.
        Gui.Label { id: markText; visible: false; text: " " }

        Gui.TextArea {
            id: experience
            objectName: "experience"
            width: parent.width
            height: 150
            focus: true
            placeholderText: root.problemReport ? qsTr("Tell us what happened...")
                                                : qsTr("Tell us about your experience...")
        }

        Gui.TextField {
            id: email
            objectName: "email"
            width: parent.width
            height: 40
            placeholderText: qsTr("Your e-mail address")
            errorStateTooltip: qsTr("The e-mail address is not valid")
            onTextChanged: contentState = Gui.TextFieldStates.DefaultState
            onEditingFinished: if (text.length > 0 && !Base.String.isEmail(text))
                                   contentState = Gui.TextFieldStates.ErrorState
        }

        Row {
            anchors.right: parent.right
            spacing: 10
            Gui.ShadowButton {
                objectName: "cancel"
                text: qsTr("Cancel")
                onClicked: root.backRequested()
            }
            Gui.PrimaryButton {
                objectName: "send"
                text: qsTr("Send")
                enabled: root.canSend
                onClicked: root.send()
            }
        }
    }
}
