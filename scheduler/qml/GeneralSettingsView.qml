import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0 as Tandrel

// The general preferences: background running, start at log-in, keeping
// the computer awake, the language and beta versions.
Item {
    id: root

    property var viewModel: null
    readonly property bool updatesAvailable: viewModel !== null && viewModel.updatesAvailable === true
    readonly property string emptyStr: viewModel && viewModel.translator ? viewModel.translator.emptyStr : ""

    implicitHeight: column.y + column.height + 24

    // A switch over one setting of the view model. The switch turns itself
    // on a click: its new state is the choice, then it follows the model.
    component SettingSwitch: Gui.Switch {
        property string setting
        function stored() { return root.viewModel !== null && root.viewModel[setting] === true }
        checked: stored()
        onClicked: {
            root.viewModel[setting] = checked
            checked = Qt.binding(stored)
        }
    }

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
            SettingSwitch {
                objectName: "traySwitch"
                enabled: root.viewModel !== null && root.viewModel.systemTrayAvailable === true
                setting: "systemTrayIconVisible"
            }
        }
        SettingRow {
            text: (Base.Platform.isMac() ? qsTr("Start automatically when you log in")
                                         : qsTr("Start automatically when the system is started")) + root.emptyStr
            SettingSwitch {
                objectName: "autostartSwitch"
                enabled: root.viewModel !== null && root.viewModel.autostartAvailable === true
                setting: "autostartEnabled"
            }
        }
        SettingRow {
            visible: root.viewModel !== null && root.viewModel.preventSleepAvailable === true
            text: qsTr("Prevent system sleep until tasks are finished") + root.emptyStr
            SettingSwitch {
                objectName: "preventSleepSwitch"
                setting: "preventSleepEnabled"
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
            SettingSwitch {
                objectName: "betaSwitch"
                enabled: root.updatesAvailable
                setting: "betaAccessEnabled"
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
        Gui.Label {
            objectName: "betaReason"
            width: column.width
            visible: !root.updatesAvailable
            wrapMode: Text.WordWrap
            font.pixelSize: Gui.Theme.textMetrics.smallPixelSize
            color: Gui.Theme.palette.themeOrangeColor
            text: qsTr("This build has no update feed: it cannot look for new versions, beta or not.") + root.emptyStr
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
