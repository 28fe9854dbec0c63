import QtQuick 2.15
import "qrc:/qml"

// One account's week with the phone preview beside it.
Item {
    width: 1500
    height: 1000

    ScheduleView {
        objectName: "schedule"
        anchors.fill: parent
        viewModel: card
        runCount: 1
        mobilePreviewVisible: true
    }
}
