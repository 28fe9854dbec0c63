import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import velquor.gui 1.1 as Gui

// A check box with the kit's round indicator.
T.CheckBox {
    id: root

    padding: 5
    spacing: 5
    hoverEnabled: true
    implicitWidth: leftPadding + rightPadding + indicator.width + (text !== "" ? spacing + contentItem.implicitWidth : 0)
    implicitHeight: topPadding + bottomPadding + Math.max(indicator.height, contentItem.implicitHeight)

    indicator: Image {
        x: root.leftPadding
        y: root.topPadding + (root.availableHeight - height) / 2
        source: root.checked ? "qrc:/image/checkbox-on.png" : "qrc:/image/checkbox-off.png"
        opacity: !root.checked && !root.hovered ? 0.4 : 1
    }

    contentItem: Gui.Label {
        leftPadding: root.indicator.width + root.spacing
        text: root.text
        opacity: 0.6
        verticalAlignment: Text.AlignVCenter
    }
}
