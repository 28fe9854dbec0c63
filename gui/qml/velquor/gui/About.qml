import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// The "About" box shown by the dialog host with a Gui::About as its
// dataContext.
Rectangle {
    id: root

    readonly property var about: typeof dataContext !== "undefined" ? dataContext : null
    property string dialogTitle: qsTr("About %1").arg(about ? about.name : "")
    property bool dialogResizable: false
    readonly property alias copyrightLine: copyright

    signal dialogCloseRequested

    width: copyright.implicitWidth + 120
    height: rights.y + rights.height + 25
    color: Gui.Theme.palette.themeMutedBaseColor

    Shortcut {
        sequences: [StandardKey.Close]
        onActivated: root.dialogCloseRequested()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: root.dialogCloseRequested()
    }

    Image {
        id: logo
        anchors.horizontalCenter: parent.horizontalCenter
        y: 25
        width: 128
        height: 128
        source: "qrc:/image/application-logo.png"
    }

    Gui.Label {
        id: name
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: logo.bottom
        anchors.topMargin: 20
        text: root.about ? root.about.name : ""
        font.bold: true
    }

    Gui.Label {
        id: version
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: name.bottom
        anchors.topMargin: 5
        text: qsTr("version %1").arg(root.about ? root.about.version : "")
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
    }

    Gui.Label {
        id: copyright
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: version.bottom
        anchors.topMargin: 20
        text: qsTr("© %1 %2").arg(root.about ? root.about.years : "").arg(root.about ? root.about.company : "")
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
    }

    Gui.Label {
        id: rights
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: copyright.bottom
        anchors.topMargin: 5
        text: qsTr("All rights reserved.")
        font.pixelSize: Gui.Theme.textMetrics.smallerPixelSize
    }
}
