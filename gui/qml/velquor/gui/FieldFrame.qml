import QtQuick 2.15
import velquor.gui 1.1 as Gui

// The frame of text fields, text areas and combo boxes: a white box with an
// inner border at rest and two outside borders for focus or error.
Rectangle {
    id: frame

    property bool innerBorderVisible: true
    property bool smallBorderVisible: false
    property bool bigBorderVisible: false
    property bool error: false
    readonly property alias smallBorder: smallBorder
    readonly property alias bigBorder: bigBorder

    radius: 2
    color: Gui.Theme.palette.themeLightBaseColor
    border.width: innerBorderVisible ? 1 : 0
    border.color: Gui.Theme.palette.themeTextFieldInsideBorderColor

    Rectangle {
        id: smallBorder
        anchors.fill: parent
        anchors.margins: -1
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: frame.error ? Gui.Theme.palette.themeTextFieldErrorSmallOutsideBorderColor
                                  : Gui.Theme.palette.themeTextFieldFocusSmallOutsideBorderColor
        visible: frame.smallBorderVisible
    }

    Rectangle {
        id: bigBorder
        anchors.fill: parent
        anchors.margins: -4
        radius: 3
        color: "transparent"
        border.width: 3
        border.color: frame.error ? Gui.Theme.palette.themeTextFieldErrorBigOutsideBorderColor
                                  : Gui.Theme.palette.themeTextFieldFocusBigOutsideBorderColor
        visible: frame.bigBorderVisible
    }
}
