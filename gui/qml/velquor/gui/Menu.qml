import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import velquor.gui 1.1 as Gui

// A pop-up menu of MenuItems.
T.Menu {
    id: root

    margins: 5
    overlap: 2
    topPadding: 5
    bottomPadding: 5
    implicitWidth: Math.max(background ? background.implicitWidth : 0, contentItem.implicitWidth + leftPadding
                            + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0, contentItem.implicitHeight + topPadding
                             + bottomPadding)
    delegate: Gui.MenuItem {}

    contentItem: ListView {
        implicitHeight: contentHeight
        implicitWidth: {
            var widest = 0;
            for (var i = 0; i < count; ++i) {
                var item = root.itemAt(i);
                if (item)
                    widest = Math.max(widest, item.implicitWidth);
            }
            return widest;
        }
        model: root.contentModel
        interactive: Window.window ? contentHeight > Window.window.height : false
        clip: true
        currentIndex: root.currentIndex
        T.ScrollIndicator.vertical: T.ScrollIndicator {}
    }

    background: Item {
        implicitWidth: 195
        implicitHeight: 25

        Rectangle {
            id: plate
            anchors.fill: parent
            radius: 5
            color: Gui.Theme.palette.themePrimaryTextColor
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.04)
            visible: false
        }

        DropShadow {
            anchors.fill: plate
            source: plate
            color: Qt.rgba(0, 0, 0, 0.07)
            horizontalOffset: 0
            verticalOffset: 5
            radius: 8
            samples: 17
        }
    }
}
