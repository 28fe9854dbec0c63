import QtQuick 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui
import velquor.tandrel 1.0

// The help window: a menu of tiles, the feedback form and the shortcut list.
Gui.ModalWindow {
    id: root

    property var viewModel: null
    property int currentIndex: 0
    property bool animateSize: false
    readonly property var pages: [menuPage, feedbackPage, shortcutsPage]
    readonly property Item currentPage: pages[currentIndex]
    readonly property bool feedbackAvailable: viewModel !== null && viewModel.feedbackViewModel !== null
                                              && viewModel.feedbackViewModel.available

    function showPage(index, animated) {
        animateSize = animated === true
        currentIndex = index
    }
    function showFeedback(animated) { showPage(1, animated) }
    function showShortcuts(animated) { showPage(2, animated) }

    title: currentPage.title
    backButtonVisible: currentIndex !== 0
    windowTooltip: tooltip
    implicitWidth: currentPage.implicitWidth
    implicitHeight: currentPage.implicitHeight + headerHeight
    onBackRequested: showPage(0, true)

    Behavior on implicitHeight {
        enabled: root.animateSize
        NumberAnimation { duration: 100 }
    }

    CloseShortcuts { owner: root; closable: !feedbackPage.activeFocus; onActivated: root.closeRequested() }

    Item {
        id: menuPage
        readonly property string title: qsTr("Help & Feedback")
        anchors.fill: parent
        implicitWidth: 480
        implicitHeight: 261
        visible: root.currentIndex === 0

        // Two rows of 440: four single tiles, then two double ones.
        Flow {
            anchors.centerIn: parent
            width: 440
            height: 220
            Repeater {
                model: [
                    { icon: "qrc:/image/lifebuoy.png", text: qsTr("Help\nCenter"), span: 1, link: "showHelpCenter" },
                    { icon: "qrc:/image/flag.png", text: qsTr("Getting\nStarted"), span: 1, link: "showGettingStarted" },
                    { icon: "qrc:/image/youtube.png", text: qsTr("Tandrel\nWebinars"), span: 1, link: "showWebinars" },
                    { icon: "qrc:/image/book.png", text: qsTr("Privacy\nPolicy"), span: 1, link: "showPrivacy" },
                    { icon: "qrc:/image/help.png", text: qsTr("Send\nFeedback"), span: 2, page: 1 },
                    { icon: "qrc:/image/shortcuts.png", text: qsTr("Keyboard\nShortcuts"), span: 2, page: 2 }
                ]
                delegate: Item {
                    id: tile
                    objectName: "tile" + index
                    readonly property bool linkTile: modelData.link !== undefined
                    // A page without an address stays greyed out, and so
                    // does the form while its answers have nowhere to go.
                    enabled: linkTile ? root.viewModel !== null && root.viewModel.canShow(modelData.link)
                                      : modelData.page !== 1 || root.feedbackAvailable
                    width: 110 * modelData.span
                    height: 110
                    z: area.containsMouse ? 1 : 0

                    function trigger() {
                        if (linkTile)
                            root.viewModel[modelData.link]()
                        else
                            root.showPage(modelData.page, true)
                    }

                    RectangularGlow {
                        anchors.fill: face
                        visible: area.containsMouse && !area.pressed && tile.enabled
                        glowRadius: 8
                        spread: 0.1
                        color: "#26000000"
                        cornerRadius: 8
                    }
                    Rectangle {
                        id: face
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 4
                        color: area.containsMouse && tile.enabled ? Gui.Theme.palette.themeLightBaseColor : "transparent"
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        opacity: tile.enabled ? 1 : 0.4
                        Image {
                            anchors.horizontalCenter: parent.horizontalCenter
                            source: modelData.icon
                        }
                        Gui.Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.text
                            color: Gui.Theme.palette.themeTextColor
                        }
                    }
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tile.trigger()
                    }
                }
            }
        }
    }

    FeedbackView {
        id: feedbackPage
        readonly property string title: viewModel && viewModel.problemReport ? qsTr("Report Problem")
                                                                             : qsTr("Send Feedback")
        visible: root.currentIndex === 1
        focus: visible
        viewModel: root.viewModel ? root.viewModel.feedbackViewModel : null
        onBackRequested: root.backButtonVisible ? root.showPage(0, true) : root.closeRequested()
        onCloseWindowRequested: root.closeRequested()
    }

    ShortcutsView {
        id: shortcutsPage
        readonly property string title: qsTr("Keyboard Shortcuts")
        visible: root.currentIndex === 2
        focus: visible
        viewModel: root.viewModel ? root.viewModel.shortcutListViewModel : null
    }

    Tooltip {
        id: tooltip
        z: 2
    }
}
