import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 1.4
import QtQuick.Controls.Styles 1.4
import velquor.base 1.0 as Base

// The style of SystemButton: a frame in the system palette's button colours
// (sunken while pressed, raised while hovered, "on" when checked) with the
// icon above the text.
ButtonStyle {
    id: style

    readonly property real stateOpacity: control.pressed ? control.pressedOpacity
                                       : control.hovered ? control.hoveredOpacity : control.normalOpacity

    SystemPalette {
        id: buttonPalette
    }

    background: Rectangle {
        readonly property bool sunken: control.pressed || (control.checkable && control.checked)
        readonly property bool raised: !sunken && control.hovered
        radius: control.kind === "toolbutton" ? 2 : 3
        opacity: style.stateOpacity
        color: sunken ? Qt.darker(buttonPalette.button, 1.15) : raised ? Qt.lighter(buttonPalette.button, 1.05)
                                                                    : buttonPalette.button
        border.width: 1
        border.color: control.activeFocus ? buttonPalette.highlight : Qt.darker(buttonPalette.button, 1.3)
    }

    label: Item {
        implicitWidth: column.implicitWidth + 12
        implicitHeight: column.implicitHeight + 10 + (Base.Platform.isMac() ? 7 : 0)

        Column {
            id: column
            anchors.centerIn: parent
            spacing: 2

            Image {
                id: icon
                anchors.horizontalCenter: parent.horizontalCenter
                source: control.pressed && control.pressedIconSource != "" ? control.pressedIconSource
                      : control.hovered && control.hoveredIconSource != "" ? control.hoveredIconSource
                      : control.iconSource
                width: implicitWidth / Screen.devicePixelRatio
                height: implicitHeight / Screen.devicePixelRatio
                opacity: control.enabled ? style.stateOpacity : 0.5
                visible: status === Image.Ready
            }

            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: control.text
                textFormat: Text.PlainText
                font: control.textFont
                color: control.textColor
                visible: text !== ""
            }
        }
    }
}
