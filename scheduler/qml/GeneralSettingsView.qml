import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0 as Tandrel

// The general preferences: background running, start at log-in, keeping
// the computer awake, the language and beta versions.
Item {
    id: root

    property var viewModel: null
    readonly property string emptyStr: viewModel && viewModel.translator ? viewModel.translator.emptyStr : ""

    implicitHeight: column.y + column.height + 24

    component SettingRow: Item {
        id: row
        property alias text: label.text
        default property alias control: controlSlot.data
        width: column.width
        height: Math.max(25, label.implicitHeight, controlSlot.childrenRect.height)

        Gui.Label {
            id: label
            anchors.left: parent.left
            anchors.right: controlSlot.left
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            wrapMode: Text.WordWrap
            color: Gui.Theme.palette.themeTextColor
        }
        Item {
            id: controlSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Column {
        id: column
        x: 30
        y: 20
        width: root.width - 60
        spacing: 12

        SettingRow {
            text: qsTr("Run Tandrel Scheduler in background when it’s closed") + root.emptyStr
            Gui.Switch {
                objectName: "traySwitch"
                enabled: root.viewModel ? root.viewModel.systemTrayAvailable : false
                checked: root.viewModel ? root.viewModel.systemTrayIconVisible : false
                onClicked: root.viewModel.systemTrayIconVisible = !checked
            }
        }
        SettingRow {
            text: (Base.Platform.isMac() ? qsTr("Start automatically when you log in")
                                         : qsTr("Start automatically when the system is started")) + root.emptyStr
            Gui.Switch {
                objectName: "autostartSwitch"
                enabled: root.viewModel ? root.viewModel.autostartAvailable : false
                checked: root.viewModel ? root.viewModel.autostartEnabled : false
                onClicked: {
                    if (root.viewModel.autostartEnabled === checked)
                        root.viewModel.autostartEnabled = !checked
                }
            }
        }
        SettingRow {
            visible: root.viewModel ? root.viewModel.preventSleepAvailable : false
            text: qsTr("Prevent system sleep until tasks are finished") + root.emptyStr
            Gui.Switch {
                objectName: "preventSleepSwitch"
                checked: root.viewModel ? root.viewModel.preventSleepEnabled : false
                onClicked: root.viewModel.preventSleepEnabled = !checked
            }
        }
        SettingRow {
            text: qsTr("Language") + root.emptyStr
            Gui.ComboBox {
                objectName: "languageBox"
                width: 178
                model: root.viewModel && root.viewModel.translator ? root.viewModel.translator.languageList.list : []
                currentIndex: root.viewModel && root.viewModel.translator
                              ? root.viewModel.translator.languageList.index : -1
                onActivated: root.viewModel.translator.languageList.index = index
            }
        }

        Item {
            width: column.width
            height: 41
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                x: -30
                width: root.width
                height: 1
                color: Gui.Theme.palette.themeDelimiterColor
            }
        }

        SettingRow {
            text: qsTr("Install Beta versions") + root.emptyStr
            Gui.Switch {
                objectName: "betaSwitch"
                checked: root.viewModel ? root.viewModel.betaAccessEnabled : false
                onClicked: {
                    if (root.viewModel.betaAccessEnabled === checked)
                        root.viewModel.betaAccessEnabled = !checked
                }
            }
        }
        Gui.Label {
            width: column.width
            wrapMode: Text.WordWrap
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            color: Gui.Theme.palette.themeTextSecondaryColor
            lineHeight: 1.1
            text: qsTr("Beta versions may be less stable than official ones, though provide access to using new features before their initial release. ")
                  + qsTr("Please report bugs and other issues, your feedback helps improving the application.")
                  + root.emptyStr
        }
    }

    Connections {
        target: root.viewModel ? root.viewModel.translator : null
        function onLanguageChanged() {
            Tandrel.MessageDialog.title = qsTr("Language will be changed after application restarts.")
            Tandrel.MessageDialog.text = qsTr("Please quit and open application again.")
            Tandrel.MessageDialog.iconType = 1
            Tandrel.MessageDialog.buttons = [
                { text: qsTr("Quit Now"), role: 0, callback: function () { root.viewModel.quitApplication() } },
                { text: qsTr("Close"), role: 0 }
            ]
            Tandrel.MessageDialog.openDialog()
        }
    }
}
