import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A small search field with a magnifier and a clearing cross.
Gui.TextField {
    id: root

    focus: true
    implicitWidth: 200
    implicitHeight: Base.Platform.isMac() ? 22 : 20
    stateHandlerVisible: true
    leftPadding: 23
    rightPadding: 23
    topPadding: 2
    bottomPadding: 2

    Gui.ColoredImage {
        x: 5
        anchors.verticalCenter: parent.verticalCenter
        source: "qrc:/image/search-small.png"
        color: Gui.Theme.palette.themeTextSecondaryColor
    }

    Keys.onEscapePressed: {
        clear();
        editingFinished();
    }
    Keys.onReturnPressed: editingFinished()
    Keys.onEnterPressed: editingFinished()
    onStateHandlerPressed: editingFinished()
}
