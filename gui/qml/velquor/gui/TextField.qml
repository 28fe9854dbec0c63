import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A single-line text field with loading, clearing and error indication.
// Plain text only.
T.TextField {
    id: root

    property int contentState: Gui.TextFieldStates.DefaultState
    readonly property bool contextMenuVisible: menu.visible
    property bool stateHandlerVisible: false
    property alias errorStateTooltip: stateHandler.tooltipText
    readonly property alias stateHandler: stateHandler
    readonly property alias frame: frame
    readonly property alias placeholder: placeholder
    readonly property bool errorState: contentState === Gui.TextFieldStates.ErrorState

    property int savedSelectionStart: 0
    property int savedSelectionEnd: 0

    signal stateHandlerPressed

    implicitWidth: 256
    implicitHeight: 40
    topPadding: 12 - Gui.Theme.textMetrics.pixelSizeCorrection / 2
    bottomPadding: 12 - Gui.Theme.textMetrics.pixelSizeCorrection / 2
    leftPadding: 10
    rightPadding: stateHandler.visible ? stateHandler.width + 2 * 7 : 10
    font.pixelSize: Gui.Theme.textMetrics.pixelSize
    color: Gui.Theme.palette.themeTextColor
    selectByMouse: true
    selectionColor: Gui.Theme.palette.highlightColor
    selectedTextColor: Gui.Theme.palette.highlightedTextColor
    verticalAlignment: TextInput.AlignVCenter
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

    background: FieldFrame {
        id: frame
        innerBorderVisible: (!root.activeFocus && !root.errorState) || root.readOnly
        smallBorderVisible: (root.activeFocus || root.errorState) && !root.readOnly
        bigBorderVisible: root.activeFocus && !root.readOnly
        error: root.state === "error"
    }

    Text {
        id: placeholder
        x: root.leftPadding
        y: root.topPadding
        width: root.width - root.leftPadding - root.rightPadding
        height: root.height - root.topPadding - root.bottomPadding
        text: root.placeholderText
        textFormat: Text.PlainText
        font: root.font
        color: Gui.Theme.palette.themeTextSecondaryColor
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: root.verticalAlignment
        elide: Text.ElideRight
        visible: root.length === 0 && root.preeditText === ""
                 && (!root.activeFocus || root.horizontalAlignment !== TextInput.AlignHCenter)
    }

    Gui.StateHandler {
        id: stateHandler
        anchors.right: parent.right
        anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        // A field in error always shows its mark, so that its reason can be
        // found under the pointer as well as in the view's words.
        visible: root.stateHandlerVisible || (root.errorState && root.errorStateTooltip !== "")
        onCancel: {
            root.clear();
            root.stateHandlerPressed();
        }
    }

    Gui.TextFieldMenu {
        id: menu
        textField: root
    }

    onPressed: {
        savedSelectionStart = selectionStart;
        savedSelectionEnd = selectionEnd;
    }
    onReleased: {
        if (event.button !== Qt.RightButton)
            return;
        menu.popupAt(root, event.x, event.y);
        select(savedSelectionStart, savedSelectionEnd);
    }

    states: [
        State {
            name: "default"
            when: root.contentState === Gui.TextFieldStates.DefaultState && (root.length === 0 || !root.activeFocus)
            PropertyChanges {
                target: stateHandler
                contentState: Gui.StateHandler.DefaultState
            }
        },
        State {
            name: "loading"
            when: root.contentState === Gui.TextFieldStates.LoadingState && (root.length === 0 || !root.activeFocus)
            PropertyChanges {
                target: stateHandler
                contentState: Gui.StateHandler.LoadingState
            }
        },
        State {
            name: "loadingWithCancel"
            when: root.contentState === Gui.TextFieldStates.LoadingState && root.activeFocus && root.length > 0
                  && !root.readOnly
            PropertyChanges {
                target: stateHandler
                contentState: Gui.StateHandler.LoadingWithCancelState
            }
        },
        State {
            name: "cancel"
            when: root.contentState === Gui.TextFieldStates.DefaultState && root.activeFocus && root.length > 0
                  && !root.readOnly
            PropertyChanges {
                target: stateHandler
                contentState: Gui.StateHandler.CancelState
            }
        },
        State {
            name: "error"
            when: root.contentState === Gui.TextFieldStates.ErrorState
            PropertyChanges {
                target: stateHandler
                contentState: Gui.StateHandler.ErrorState
            }
        }
    ]
}
