import QtQuick 2.15
import velquor.gui 1.1 as Gui

// What the window shows while no account is listed: the product and where
// its settings and help are.
Item {
    id: root

    property var helpViewModel: null

    signal preferencesRequested
    signal helpRequested

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 460)
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/image/application-logo@2x.png"
            width: 72
            height: 72
            smooth: true
        }
        Gui.Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Gui.Theme.textMetrics.titlePixelSize
            color: Gui.Theme.palette.themeTextColor
            text: Qt.application.name
        }
        Gui.Label {
            objectName: "welcomeText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: Gui.Theme.palette.themeTextSecondaryColor
            text: qsTr("Plan posts and stories for your Instagram accounts and let them publish on time.")
                  + "\n" + qsTr("Your accounts will be listed here.")
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24
            Gui.TextButton {
                objectName: "preferencesButton"
                text: qsTr("Preferences")
                onClicked: root.preferencesRequested()
            }
            Gui.TextButton {
                objectName: "helpButton"
                text: qsTr("Help Center")
                onClicked: root.helpRequested()
            }
        }
    }
}
