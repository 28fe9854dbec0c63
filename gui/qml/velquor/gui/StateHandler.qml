import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The indicator at the right end of a text field: a spinner while loading,
// a clearing cross, or an error mark with its tooltip.
Item {
    id: root

    enum ContentStates {
        DefaultState = 0,
        LoadingState = 1,
        LoadingWithCancelState = 2,
        CancelState = 3,
        ErrorState = 4
    }

    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom
    property int contentState: StateHandler.DefaultState
    readonly property alias spinnerRunning: spinner.running
    readonly property alias crossVisible: cross.visible
    readonly property alias errorVisible: errorImage.visible
    readonly property alias mouseEnabled: mouseArea.enabled
    readonly property alias hoverEnabled: mouseArea.hoverEnabled
    readonly property alias cursorShape: mouseArea.cursorShape

    signal cancel

    implicitWidth: 15
    implicitHeight: 15

    Gui.Spinner {
        id: spinner
        x: -1
        y: -1
        width: parent.width
        height: parent.height
        source: "qrc:/image/spinner-state.png"
        running: false
    }

    Gui.ColoredImage {
        id: errorImage
        anchors.centerIn: parent
        source: "qrc:/image/error.png"
        color: Gui.Theme.palette.themeOrangeColor
        visible: false
    }

    Gui.ColoredImage {
        id: cross
        anchors.centerIn: parent
        source: "qrc:/image/cross-solid.png"
        color: Gui.Theme.palette.themeTextSecondaryColor
        visible: false
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        enabled: false
        hoverEnabled: false
        cursorShape: Qt.IBeamCursor
        onEntered: {
            if (typeof windowTooltip !== "undefined" && windowTooltip && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign, root.tooltipVAlign);
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onClicked: {
            if (cross.visible)
                root.cancel();
        }
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }

    states: [
        State {
            name: "default"
            when: root.contentState === StateHandler.DefaultState
        },
        State {
            name: "loading"
            when: root.contentState === StateHandler.LoadingState
            PropertyChanges {
                target: spinner
                running: true
            }
        },
        State {
            name: "loadingWithCancel"
            when: root.contentState === StateHandler.LoadingWithCancelState
            PropertyChanges {
                target: mouseArea
                enabled: true
                cursorShape: Qt.PointingHandCursor
            }
            PropertyChanges {
                target: cross
                visible: true
            }
            PropertyChanges {
                target: spinner
                running: true
            }
        },
        State {
            name: "cancel"
            when: root.contentState === StateHandler.CancelState
            PropertyChanges {
                target: mouseArea
                enabled: true
                cursorShape: Qt.PointingHandCursor
            }
            PropertyChanges {
                target: cross
                visible: true
            }
        },
        State {
            name: "error"
            when: root.contentState === StateHandler.ErrorState
            PropertyChanges {
                target: mouseArea
                enabled: true
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
            }
            PropertyChanges {
                target: errorImage
                visible: true
            }
        }
    ]
}
