import QtQuick 2.15
import velquor.notification 1.0 as Notification

// The in-app notification stack: the two newest cards, newest lowest.
Item {
    id: root

    property var viewModel: Notification.UserNotificationCenter
    readonly property int count: list.count
    readonly property alias list: list

    implicitWidth: 345
    implicitHeight: list.contentHeight

    ListView {
        id: list
        anchors.fill: parent
        interactive: false
        verticalLayoutDirection: ListView.BottomToTop
        spacing: 13
        header: Item { height: 2; width: 1 }
        model: root.viewModel ? root.viewModel.userNotificationList : null

        add: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 }
        }
        displaced: Transition {
            NumberAnimation { properties: "x,y"; duration: 150 }
        }
        move: Transition {
            NumberAnimation { properties: "x,y"; duration: 150 }
        }

        delegate: UserNotificationView {
            id: card
            width: 345
            viewModel: object
            visible: index < 2

            NumberAnimation {
                id: fadeOut
                target: card
                property: "opacity"
                to: 0
                duration: 150
                onFinished: if (card.viewModel) card.viewModel.closeTriggered()
            }
            Connections {
                target: card.viewModel
                function onAboutToClose(reason) { fadeOut.start() }
            }
        }
    }
}
