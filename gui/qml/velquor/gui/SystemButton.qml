import QtQuick 2.15
import QtQuick.Controls 1.4 as Desktop
import velquor.base 1.0 as Base

// A push button drawn in the platform's widget style.
Desktop.Button {
    id: root

    property string type: ""
    property real normalOpacity: 0.25
    property real hoveredOpacity: 1.0
    property real pressedOpacity: 1.0
    property url hoveredIconSource
    property url pressedIconSource
    property font textFont
    property color textColor: systemPalette.buttonText
    readonly property string kind: type === "" ? (Base.Platform.isMac() ? "toolbutton" : "button") : type

    activeFocusOnTab: true

    SystemPalette {
        id: systemPalette
    }

    style: Qt.createComponent("SystemButtonStyle.qml")
}
