import QtQuick 2.15
import QtQuick.Controls 2.15
import velquor.gui 1.1 as Gui

// The account switcher: the current account, and on click every account.
FocusScope {
    id: root

    property var viewModel: null
    readonly property bool opened: dropDown.visible
    property color color: Gui.Theme.palette.themeLightBaseColor
    readonly property var current: viewModel ? viewModel.current : null


    signal addTriggered

    function open() { dropDown.forceActiveFocus() }
    function close() { root.forceActiveFocus(); dropDown.focus = false; root.focus = false }

    implicitWidth: 165
    implicitHeight: 50
    width: implicitWidth
    height: implicitHeight

    component AccountRow: Item {
        id: rowItem
        property var account: null
        property bool muted: false
        property bool arrowVisible: false
        property bool arrowUp: false
        width: 165
        height: 50
        Gui.RoundImage {
            id: picture
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            source: rowItem.account ? rowItem.account.picture : ""
        }
        Rectangle {
            objectName: "invalidDot"
            x: picture.x + 14
            y: picture.y - 2
            width: 8
            height: 8
            radius: 4
            color: Gui.Theme.palette.themeOrangeColor
            visible: rowItem.account !== null && rowItem.account.tokenState === 1 // InvalidTokenState
        }
        Gui.Label {
            anchors.left: picture.right
            anchors.leftMargin: 8
            anchors.right: arrow.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.weight: Font.Medium
            text: rowItem.account ? rowItem.account.username : ""
            color: rowItem.muted ? Gui.Theme.palette.themeTextSecondaryColor : Gui.Theme.palette.themeTextColor
        }
        Image {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: rowItem.arrowVisible
            rotation: rowItem.arrowUp ? 180 : 0
            source: "qrc:/image/dropdown-arrow.png"
        }
    }

    // Behind the current account and the list, on whichever side it opened.
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        y: dropDown.visible ? Math.min(0, dropDown.y) : 0
        height: (dropDown.visible ? Math.max(root.height, dropDown.y + dropDown.height) : root.height) - y
        color: root.color
        radius: 3
        border.color: dropDown.visible ? Gui.Theme.palette.themeBorderColor : "transparent"
    }

    AccountRow {
        objectName: "currentAccount"
        account: root.current
        arrowVisible: root.viewModel !== null
        arrowUp: dropDown.visible
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                if (dropDown.visible)
                    root.close()
                else
                    dropDown.forceActiveFocus()
            }
        }
    }

    FocusScope {
        id: dropDown
        objectName: "dropDown"
        width: root.width
        height: Math.min(list.implicitHeight, 480) + 50
        visible: activeFocus
        z: 10
        // Where the window's rule puts a pop-up, also when accounts come or go.
        function place() { y = Gui.Placement.y(root, root, height) }
        onVisibleChanged: if (visible) place()
        onHeightChanged: if (visible) place()

        Rectangle {
            width: parent.width
            height: 1
            color: Gui.Theme.palette.themeDelimiterColor
        }
        Flickable {
            id: flick
            y: 1
            width: parent.width
            height: Math.min(list.implicitHeight, 480)
            contentHeight: list.implicitHeight
            clip: true
            interactive: contentHeight > height
            ScrollBar.vertical: Gui.ScrollBar {}
            Column {
                id: list
                width: parent.width
                Repeater {
                    id: enabledRepeater
                    model: root.viewModel ? root.viewModel.enabledAccounts : null
                    delegate: accountDelegate
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Gui.Theme.palette.themeDelimiterColor
                    visible: enabledRepeater.count > 0 && disabledRepeater.count > 0
                }
                Repeater {
                    id: disabledRepeater
                    model: root.viewModel ? root.viewModel.disabledAccounts : null
                    delegate: accountDelegate
                }
            }
        }
        Item {
            objectName: "addAccount"
            anchors.top: flick.bottom
            width: parent.width
            height: 50
            Rectangle { anchors.fill: parent; color: addArea.containsMouse ? Gui.Theme.palette.themeListHoveredColor : "transparent" }
            Image { x: 16; anchors.verticalCenter: parent.verticalCenter; source: "qrc:/image/plus-small.png" }
            Gui.Label {
                x: 40
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Add account")
            }
            MouseArea {
                id: addArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    root.close()
                    root.addTriggered()
                }
            }
        }
    }

    Component {
        id: accountDelegate
        Item {
            objectName: "accountRow"
            // A row's item object, or the entry of a plain list.
            readonly property var account: typeof object !== "undefined" ? object : modelData
            width: list.width
            height: 50
            Rectangle {
                anchors.fill: parent
                color: rowArea.containsMouse ? Gui.Theme.palette.themeListHoveredColor
                                             : parent.account.enabled ? "transparent" : Gui.Theme.palette.themeMutedBaseColor
            }
            AccountRow {
                account: parent.account
                muted: !parent.account.enabled
            }
            MouseArea {
                id: rowArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    // The choice re-filters the list and this row goes with
                    // its context: the list closes first.
                    const list = root
                    const account = parent.account
                    list.close()
                    list.viewModel.current = account
                }
            }
        }
    }
}
