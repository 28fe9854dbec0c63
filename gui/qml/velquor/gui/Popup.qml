import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// The kit's pop-up: a white box with an arrow pointing at the item it was
// opened for, closed by losing focus or only by its button.
FocusScope {
    id: root

    enum ClosePolicies {
        CloseOnFocusLoose = 0,
        CloseOnlyOnButton = 1
    }

    property int closePolicy: Popup.CloseOnFocusLoose
    property Component contentItem: null
    property var flickable: null
    property real margin: 5
    property var alignItem: null
    property int align: Qt.AlignBottom
    property real xOffset: 0
    property real yOffset: 0
    property int fadeDuration: 250
    property bool shown: false
    readonly property alias content: contentLoader.item
    readonly property alias background: box
    readonly property alias arrow: arrow
    readonly property alias cover: cover
    readonly property alias closeButton: closeButton

    readonly property real contentWidth: contentLoader.item ? contentLoader.item.implicitWidth + 40 : 150
    readonly property real contentHeight: contentLoader.item ? contentLoader.item.implicitHeight + 40 : 200

    // The side the arrow sits on keeps 10 px outside the box.
    property real boxTopMargin: 0
    property real boxBottomMargin: 0
    property real boxLeftMargin: 0
    property real boxRightMargin: 0

    implicitWidth: contentWidth + boxLeftMargin + boxRightMargin
    implicitHeight: contentHeight + boxTopMargin + boxBottomMargin
    width: implicitWidth
    height: implicitHeight
    z: 1000
    visible: shown

    function open() {
        shown = true;
        if (closePolicy === Popup.CloseOnFocusLoose)
            forceActiveFocus();
        fade.restart();
    }

    function close() {
        fade.stop();
        if (closePolicy === Popup.CloseOnFocusLoose)
            focus = false;
        shown = false;
    }

    function showPopup(item, side, dx, dy) {
        if (!item)
            return;
        alignItem = item;
        align = side;
        xOffset = dx !== undefined ? dx : 0;
        yOffset = dy !== undefined ? dy : 0;
        reposition();
        open();
    }

    function reposition() {
        if (!alignItem || !parent)
            return;
        boxTopMargin = 0;
        boxBottomMargin = 0;
        boxLeftMargin = 0;
        boxRightMargin = 0;
        var item = alignItem;
        var p = function () {
            // Read so that the bindings follow the anchor when it moves.
            var moved = item.x + item.y;
            return item.mapToItem(root.parent, 0, 0);
        };
        if (align === Qt.AlignTop || align === Qt.AlignBottom) {
            var top = align === Qt.AlignTop;
            if (top)
                boxBottomMargin = 10;
            else
                boxTopMargin = 10;
            x = Qt.binding(function () {
                return p().x + Math.ceil(item.width / 2) - Math.ceil(root.implicitWidth / 2) + root.xOffset;
            });
            y = Qt.binding(function () {
                return top ? p().y - root.margin - root.implicitHeight : p().y + item.height + root.margin;
            });
            arrow.x = Qt.binding(function () {
                return Math.ceil(root.implicitWidth / 2) - root.xOffset;
            });
            arrow.y = Qt.binding(function () {
                return top ? root.height - 21 : -9;
            });
            cover.x = Qt.binding(function () {
                return arrow.x - 10;
            });
            cover.y = Qt.binding(function () {
                return top ? root.height - 29 : 1;
            });
        } else {
            var left = align === Qt.AlignLeft;
            if (left)
                boxRightMargin = 10;
            else
                boxLeftMargin = 10;
            x = Qt.binding(function () {
                return left ? p().x - root.margin - root.implicitWidth : p().x + item.width + root.margin;
            });
            y = Qt.binding(function () {
                return p().y + Math.ceil(item.height / 2) - Math.ceil(root.implicitHeight / 2) + root.yOffset;
            });
            arrow.x = Qt.binding(function () {
                return left ? box.width - 1 : 0;
            });
            arrow.y = Qt.binding(function () {
                return Math.ceil(root.implicitHeight / 2) - 10 - root.yOffset;
            });
            cover.x = Qt.binding(function () {
                return left ? box.width - 19 : 0;
            });
            cover.y = Qt.binding(function () {
                return arrow.y + 1;
            });
        }
    }

    onActiveFocusChanged: {
        if (!activeFocus && closePolicy === Popup.CloseOnFocusLoose)
            close();
    }

    Connections {
        target: root.parent
        ignoreUnknownSignals: true
        function onWidthChanged() {
            root.reposition();
        }
        function onHeightChanged() {
            root.reposition();
        }
    }

    Connections {
        target: root.flickable
        ignoreUnknownSignals: true
        function onWidthChanged() {
            root.reposition();
        }
        function onHeightChanged() {
            root.reposition();
        }
        function onContentWidthChanged() {
            root.reposition();
        }
        function onContentHeightChanged() {
            root.reposition();
        }
        function onContentXChanged() {
            root.close();
        }
        function onContentYChanged() {
            root.close();
        }
    }

    Connections {
        target: root.alignItem
        ignoreUnknownSignals: true
        function onVisibleChanged() {
            if (root.visible && !root.alignItem.visible)
                root.close();
        }
    }

    NumberAnimation {
        id: fade
        target: root
        property: "opacity"
        from: 0
        to: 1
        duration: root.fadeDuration
    }

    Item {
        id: shape
        anchors.fill: parent
        visible: false

        Rectangle {
            id: box
            anchors.fill: parent
            anchors.topMargin: root.boxTopMargin
            anchors.bottomMargin: root.boxBottomMargin
            anchors.leftMargin: root.boxLeftMargin
            anchors.rightMargin: root.boxRightMargin
            radius: 3
            color: Gui.Theme.palette.themeLightBaseColor
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.04)
        }

        Rectangle {
            id: arrow
            width: 10 * Math.SQRT2
            height: width
            radius: 1
            color: box.color
            border.width: 1
            border.color: box.border.color
            transformOrigin: Item.TopLeft
            rotation: 45
        }

        Rectangle {
            id: cover
            width: 18
            height: 18
            color: box.color
        }
    }

    DropShadow {
        anchors.fill: shape
        source: shape
        color: Qt.rgba(0, 0, 0, 0.07)
        horizontalOffset: 0
        verticalOffset: 6
        radius: 10
        samples: 21
    }

    MouseArea {
        id: contentArea
        anchors.fill: parent
        anchors.topMargin: root.boxTopMargin
        anchors.bottomMargin: root.boxBottomMargin
        anchors.leftMargin: root.boxLeftMargin
        anchors.rightMargin: root.boxRightMargin
        acceptedButtons: Qt.AllButtons
        onWheel: wheel.accepted = true

        Loader {
            id: contentLoader
            anchors.fill: parent
            anchors.margins: 20
            sourceComponent: root.contentItem
        }
    }

    Gui.IconButton {
        id: closeButton
        anchors.top: contentArea.top
        anchors.right: contentArea.right
        anchors.topMargin: 15
        anchors.rightMargin: 15
        width: 20
        height: 20
        iconSource: "qrc:/image/close-small.png"
        tooltipText: qsTr("Close")
        tooltipAlign: Qt.AlignRight
        onClicked: root.close()
    }
}
