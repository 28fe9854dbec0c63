import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A scroll bar that shows whenever its view's content is taller than the
// view.
T.ScrollBar {
    id: root

    readonly property bool contentTaller: parent && parent.contentHeight !== undefined
                                          ? parent.contentHeight > parent.height : false

    policy: contentTaller ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
    minimumSize: 0.05
    padding: 2
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
    visible: policy !== T.ScrollBar.AlwaysOff

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 3
        color: Gui.Theme.palette.themeTextColor
        opacity: root.pressed ? 0.5 : root.hovered ? 0.4 : 0.25
    }
}
