import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// Zoom in and out, stacked.
Item {
    id: root

    property bool plusEnabled: true
    property bool minusEnabled: true

    signal plusClicked
    signal minusClicked

    width: 40
    height: 81

    RectangularGlow {
        anchors.fill: plus.containsMouse ? plusBox : minus.containsMouse ? minusBox : box
        glowRadius: 4
        spread: 0.1
        cornerRadius: 6
        color: "#33000000"
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: 3
        color: Gui.Theme.palette.themeLightBaseColor
    }
    Item { id: plusBox; width: 40; height: 40 }
    Item { id: minusBox; y: 41; width: 40; height: 40 }
    Rectangle {
        y: 40
        x: 8
        width: 24
        height: 1
        color: Gui.Theme.palette.themeDelimiterColor
    }
    Gui.IconButton {
        id: plus
        objectName: "plus"
        anchors.fill: plusBox
        enabled: root.plusEnabled
        opacity: enabled ? 1 : 0.4
        iconSource: "qrc:/image/plus-small.png"
        onClicked: root.plusClicked()
    }
    Gui.IconButton {
        id: minus
        objectName: "minus"
        anchors.fill: minusBox
        enabled: root.minusEnabled
        opacity: enabled ? 1 : 0.4
        iconSource: "qrc:/image/minus.png"
        onClicked: root.minusClicked()
    }
}
