import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A row of a Menu: icon, text, check mark and sub-menu arrow.
T.MenuItem {
    id: root

    readonly property color contentColor: !enabled ? Gui.Theme.palette.themeTextDisabledColor
                                        : hovered ? Gui.Theme.palette.themeTextColor
                                                  : Gui.Theme.palette.themeTextSecondaryColor
    readonly property real listViewWidth: ListView.view ? ListView.view.width : width

    height: visible ? 25 : 0
    implicitWidth: Math.max(background ? background.implicitWidth : 0, leftPadding + implicitContentWidth
                            + rightPadding)
    implicitHeight: 25
    topPadding: 5
    leftPadding: 7
    bottomPadding: 4
    rightPadding: 5
    spacing: 5
    hoverEnabled: true
    icon.width: 15
    icon.height: 15
    font.pixelSize: Gui.Theme.textMetrics.pixelSize

    property real indicatorPadding: 27
    property real arrowPadding: arrow.visible ? arrow.width + spacing : 0

    contentItem: Row {
        readonly property real leading: root.mirrored ? root.arrowPadding : root.indicatorPadding
        readonly property real trailing: root.mirrored ? root.indicatorPadding : root.arrowPadding
        leftPadding: leading
        rightPadding: trailing
        spacing: root.spacing
        layoutDirection: root.mirrored ? Qt.RightToLeft : Qt.LeftToRight

        Gui.ColoredImage {
            anchors.verticalCenter: parent.verticalCenter
            width: root.icon.width
            height: root.icon.height
            source: root.icon.source
            color: root.contentColor
            visible: root.icon.source != ""
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textFormat: Text.PlainText
            font: root.font
            color: root.contentColor
        }
    }

    indicator: Gui.ColoredImage {
        x: root.mirrored ? root.width - width - root.rightPadding : root.leftPadding
        y: (root.height - height) / 2
        source: "qrc:/image/checkmark-small.png"
        color: root.enabled ? Gui.Theme.palette.themeTextColor : Gui.Theme.palette.themeTextDisabledColor
        visible: root.checkable && root.checked
    }

    arrow: Gui.ColoredImage {
        id: arrow
        x: root.mirrored ? root.leftPadding : root.width - width - root.rightPadding
        y: (root.height - height) / 2
        source: "qrc:/image/arrow-right.png"
        color: Gui.Theme.palette.themeTextSecondaryColor
        opacity: root.enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity
        visible: root.subMenu !== null
    }

    background: Item {
        implicitWidth: 195
        implicitHeight: 25

        Rectangle {
            x: 1
            y: 1
            width: root.listViewWidth - 2
            height: parent.height - 2
            color: root.down || root.highlighted ? Gui.Theme.palette.themeListHoveredColor : "transparent"
        }
    }
}
