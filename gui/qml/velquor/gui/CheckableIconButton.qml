import QtQuick 2.15
import velquor.gui 1.1 as Gui

// A tinted icon that toggles between two looks.
Item {
    id: root

    property bool selected: false
    property url iconSourceDefault
    property url iconSourceSelected: iconSourceDefault
    readonly property url iconSource: selected ? iconSourceSelected : iconSourceDefault
    property real iconWidth: icon.implicitWidth
    property real iconHeight: icon.implicitHeight
    property color defaultColor: Gui.Theme.palette.themeTextSecondaryColor
    property color defaultHoveredColor: Gui.Theme.palette.themeTextColor
    property color defaultPressedColor: defaultHoveredColor
    property color selectedColor: Gui.Theme.palette.themeTextColor
    property color selectedHoveredColor: defaultHoveredColor
    property color selectedPressedColor: selectedHoveredColor
    property string tooltipText
    property int tooltipAlign: Qt.AlignHCenter
    property int tooltipVAlign: Qt.AlignBottom
    property alias cursorShape: mouseArea.cursorShape
    property alias propagateComposedEvents: mouseArea.propagateComposedEvents
    readonly property alias containsMouse: mouseArea.containsMouse
    readonly property alias containsPress: mouseArea.containsPress
    readonly property alias iconColor: icon.color

    signal clicked(var mouse)

    activeFocusOnTab: true
    Keys.forwardTo: [keyboardFocus]

    implicitWidth: iconWidth
    implicitHeight: iconHeight
    opacity: enabled ? 1 : Gui.Theme.palette.themeDisabledOpacity

    Gui.ColoredImage {
        id: icon
        anchors.centerIn: parent
        width: root.iconWidth
        height: root.iconHeight
        source: root.iconSource
        color: mouseArea.containsPress ? (root.selected ? root.selectedPressedColor : root.defaultPressedColor)
             : mouseArea.containsMouse ? (root.selected ? root.selectedHoveredColor : root.defaultHoveredColor)
             : (root.selected ? root.selectedColor : root.defaultColor)
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            root.forceActiveFocus();
            root.selected = !root.selected;
            root.clicked(mouse);
            if (propagateComposedEvents)
                mouse.accepted = false;
        }
        onEntered: {
            if (typeof windowTooltip !== "undefined" && windowTooltip && root.tooltipText !== "")
                windowTooltip.showTooltip(root.tooltipText, root, root.tooltipAlign, root.tooltipVAlign);
        }
        onExited: root.hideTooltip()
        onCanceled: root.hideTooltip()
        onPressed: root.hideTooltip()
    }

    function hideTooltip() {
        if (typeof windowTooltip !== "undefined" && windowTooltip)
            windowTooltip.hideTooltip();
    }

    KeyboardFocus {
        id: keyboardFocus
        onPressed: { root.selected = !root.selected; root.clicked(mouse) }
    }
}
