import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A framed multi-line text area that scrolls. Plain text only.
FieldFrame {
    id: root

    readonly property alias textArea: area
    property alias text: area.text
    property alias placeholderText: placeholder.text
    property real topPadding: 12 - Gui.Theme.textMetrics.pixelSizeCorrection / 2
    property real bottomPadding: 12 - Gui.Theme.textMetrics.pixelSizeCorrection / 2
    property real errorImageRightMargin: 14
    property int contentState: Gui.TextFieldStates.DefaultState
    property string errorStateTooltip
    readonly property bool errorState: contentState === Gui.TextFieldStates.ErrorState
    readonly property bool focused: area.activeFocus
    readonly property alias errorImage: errorImage
    readonly property bool contextMenuVisible: menu.visible

    property int savedSelectionStart: 0
    property int savedSelectionEnd: 0

    implicitWidth: 256
    implicitHeight: Math.max(area.contentHeight, placeholder.implicitHeight) + topPadding + bottomPadding
    innerBorderVisible: !focused && !errorState
    smallBorderVisible: focused || errorState
    bigBorderVisible: focused
    error: errorState
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

    Flickable {
        id: flickable
        anchors.fill: parent
        topMargin: root.topPadding
        bottomMargin: root.bottomPadding
        clip: true
        contentWidth: width
        contentHeight: area.height
        boundsBehavior: Flickable.StopAtBounds

        T.ScrollBar.vertical: Gui.ScrollBar {}

        T.TextArea {
            id: area
            width: flickable.width
            implicitHeight: contentHeight + topPadding + bottomPadding
            // At least the visible room, so a click anywhere below the last
            // line puts the cursor in the text instead of missing it.
            height: Math.max(implicitHeight, flickable.height - flickable.topMargin - flickable.bottomMargin)
            padding: 0
            leftPadding: 10
            rightPadding: 10
            font.pixelSize: Gui.Theme.textMetrics.pixelSize
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            selectByMouse: true
            color: Gui.Theme.palette.themeTextColor
            selectionColor: Gui.Theme.palette.highlightColor
            selectedTextColor: Gui.Theme.palette.highlightedTextColor
            Keys.forwardTo: [root]

            onCursorRectangleChanged: {
                var y = cursorRectangle.y;
                if (y < flickable.contentY)
                    flickable.contentY = y;
                else if (y + cursorRectangle.height > flickable.contentY + flickable.height - root.topPadding
                         - root.bottomPadding)
                    flickable.contentY = y + cursorRectangle.height - flickable.height + root.topPadding
                                         + root.bottomPadding;
            }

            onPressed: {
                root.savedSelectionStart = selectionStart;
                root.savedSelectionEnd = selectionEnd;
            }
            onReleased: {
                if (event.button !== Qt.RightButton)
                    return;
                var point = mapToItem(root, event.x, event.y);
                menu.popupAt(root, point.x, point.y);
                select(root.savedSelectionStart, root.savedSelectionEnd);
            }

            Text {
                id: placeholder
                x: area.leftPadding
                width: area.width - area.leftPadding - area.rightPadding
                textFormat: Text.PlainText
                font: area.font
                color: Gui.Theme.palette.themeTextSecondaryColor
                horizontalAlignment: area.horizontalAlignment
                elide: Text.ElideRight
                visible: area.length === 0 && area.preeditText === ""
                         && (!area.activeFocus || area.horizontalAlignment !== TextEdit.AlignHCenter)
            }
        }
    }

    Gui.ColoredImage {
        id: errorImage
        anchors.right: parent.right
        anchors.rightMargin: root.errorImageRightMargin
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        source: "qrc:/image/error.png"
        color: Gui.Theme.palette.themeOrangeColor
        visible: root.errorState

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: {
                if (typeof windowTooltip !== "undefined" && windowTooltip && root.errorStateTooltip !== "")
                    windowTooltip.showTooltip(root.errorStateTooltip, errorImage, Qt.AlignRight, Qt.AlignTop);
            }
            onExited: root.hideTooltip()
            onCanceled: root.hideTooltip()
        }
    }

    Gui.TextFieldMenu {
        id: menu
        textField: area
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }
}
