import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A picture that acts as a button, with its tool tip on the window's
// tooltip when one is given.
MouseArea {
    id: root

    property alias iconSource: icon.source
    property string tooltipText
    property var windowTooltip: null

    implicitWidth: 24
    implicitHeight: 24
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    opacity: !enabled ? Gui.Theme.palette.themeDisabledOpacity : containsMouse ? 1 : 0.75
    onEntered: if (windowTooltip && tooltipText.length > 0) windowTooltip.showTooltip(tooltipText, root)
    onExited: if (windowTooltip) windowTooltip.hideTooltip()

    Image {
        id: icon
        anchors.centerIn: parent
        width: 20
        height: 20
        sourceSize: Qt.size(40, 40)
        fillMode: Image.PreserveAspectFit
    }
}
