import QtQuick 2.15
import QtQuick.Controls 2.15 as Controls
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0 as Tandrel

// The settings pane: a header of tabs above the chosen tab.
Rectangle {
    id: root

    property var settingsViewModel: null
    property var proxySettingsViewModel: null
    property bool animationEnabled: true
    property real externalMaxHeight: 10000
    property int currentTab: 0
    readonly property string emptyStr: settingsViewModel && settingsViewModel.translator
                                       ? settingsViewModel.translator.emptyStr : ""
    readonly property var tabs: [generalTab, schedulingTab, proxyTab]
    readonly property Item currentView: tabs[currentTab]
    readonly property real headerHeight: 72
    readonly property real maxHeight: Math.min(Math.max(generalTab.implicitHeight, schedulingTab.implicitHeight,
                                                        proxyTab.implicitHeight) + headerHeight, externalMaxHeight)

    signal closeRequested

    width: Math.max(480, tabRow.width + closeButton.width + 70, proxyTab.implicitWidth)
    height: Math.min(currentView.implicitHeight + headerHeight, externalMaxHeight)
    radius: 4
    color: Gui.Theme.palette.themeMutedBaseColor
    clip: true

    onVisibleChanged: if (!visible) currentTab = 0

    Behavior on height {
        enabled: root.animationEnabled
        NumberAnimation { id: heightAnimation; duration: 100 }
    }

    Controls.Action {
        id: closeAction
        text: qsTr("Close")
        onTriggered: root.closeRequested()
    }

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: closeAction.trigger()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: root.forceActiveFocus()
    }
    Gui.FocusTrap {}

    Item {
        id: header
        width: parent.width
        height: root.headerHeight

        Row {
            id: tabRow
            x: 30
            y: 20
            spacing: 30

            Gui.SettingsTabButton {
                objectName: "generalTab"
                text: qsTr("General") + root.emptyStr
                iconSource: "qrc:/image/settings.png"
                selected: root.currentTab === 0
                onClicked: root.currentTab = 0
            }
            Gui.SettingsTabButton {
                objectName: "schedulingTab"
                text: qsTr("Scheduling") + root.emptyStr
                iconSource: "qrc:/image/calendar.png"
                selected: root.currentTab === 1
                onClicked: root.currentTab = 1
            }
            Gui.SettingsTabButton {
                objectName: "proxyTab"
                text: qsTr("Proxy") + root.emptyStr
                iconSource: "qrc:/image/proxy.png"
                selected: root.currentTab === 2
                onClicked: root.currentTab = 2
            }
        }

        Gui.IconButton {
            id: closeButton
            objectName: "closeButton"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 15
            iconSource: "qrc:/image/close.png"
            tooltipText: closeAction.text
            onClicked: closeAction.trigger()
        }
    }

    Flickable {
        id: flickable
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: root.currentView.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Controls.ScrollBar.vertical: Gui.ScrollBar {
            visible: !heightAnimation.running && flickable.contentHeight > flickable.height
        }

        GeneralSettingsView {
            id: generalTab
            width: flickable.width
            visible: root.currentTab === 0
            viewModel: root.settingsViewModel
        }
        SchedulingSettingsView {
            id: schedulingTab
            width: flickable.width
            visible: root.currentTab === 1
            viewModel: root.settingsViewModel
        }
        Item {
            id: proxyTab
            objectName: "proxySettings"
            width: flickable.width
            visible: root.currentTab === 2
            implicitWidth: proxyView.width + 60
            implicitHeight: proxyView.y + proxyView.height + 25
            Tandrel.ProxySettingsView {
                id: proxyView
                x: 30
                y: 25
                viewModel: root.proxySettingsViewModel
            }
        }
    }
}
