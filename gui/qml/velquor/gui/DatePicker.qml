import QtQuick 2.15
import QtQuick.Templates 2.15 as T
import QtQuick.Window 2.15
import QtGraphicalEffects 1.15
import Qt.labs.calendar 1.0
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// A month calendar between a first and a last date.
Item {
    id: root

    property date minimumDate: new Date(2000, 0, 1)
    property date maximumDate: new Date(2050, 11, 31)
    property date selectedDate: new Date()
    property int selectedMonth: selectedDate.getMonth()
    property int selectedYear: selectedDate.getFullYear()
    property var daysOrderLocale: Qt.locale()
    readonly property alias previousAction: previous
    readonly property alias nextAction: next
    readonly property alias grid: grid

    signal dateClicked

    implicitWidth: grid.width + 2
    implicitHeight: column.implicitHeight + 2

    T.Action {
        id: previous
        // The month before holds an allowed day.
        enabled: root.dayKey(root.minimumDate) <= root.dayKey(new Date(root.selectedYear, root.selectedMonth, 0))
        onTriggered: {
            if (root.selectedMonth === 0) {
                root.selectedMonth = 11;
                root.selectedYear -= 1;
            } else {
                root.selectedMonth -= 1;
            }
        }
    }

    T.Action {
        id: next
        enabled: root.dayKey(new Date(root.selectedYear, root.selectedMonth + 1, 1)) <= root.dayKey(root.maximumDate)
        onTriggered: {
            if (root.selectedMonth === 11) {
                root.selectedMonth = 0;
                root.selectedYear += 1;
            } else {
                root.selectedMonth += 1;
            }
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        radius: 3
        color: Gui.Theme.palette.themeLightBaseColor
        border.width: 1
        border.color: Qt.rgba(0, 0, 0, 0.04)
        visible: false
    }

    DropShadow {
        anchors.fill: box
        source: box
        color: Qt.rgba(0, 0, 0, 0.07)
        horizontalOffset: 0
        verticalOffset: 6
        radius: 10
        samples: 21
    }

    // Every button and hover stops here.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel.accepted = true
    }

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 1

        Item {
            width: grid.width
            height: 34 + 4

            Text {
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: previousButton.left
                y: 4 + 2
                height: 34 - 2
                verticalAlignment: Text.AlignVCenter
                text: Base.Transform.standaloneMonthName(root.selectedMonth + 1) + " " + root.selectedYear
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Gui.Theme.palette.themeTextColor
                font.pixelSize: Gui.Theme.textMetrics.pixelSize
                font.weight: Gui.Theme.textMetrics.fontWeightMedium
                font.letterSpacing: 0.5
            }

            Gui.IconButton {
                id: previousButton
                objectName: "previousMonth"
                anchors.right: nextButton.left
                y: 4 + (34 - height) / 2
                width: Math.ceil(grid.width / 7)
                height: 20
                iconSource: "qrc:/image/calendar-next.png"
                iconRotation: 180
                tooltipText: qsTr("Previous month")
                enabled: previous.enabled
                onClicked: previous.trigger()
            }

            Gui.IconButton {
                id: nextButton
                objectName: "nextMonth"
                anchors.right: parent.right
                y: 4 + (34 - height) / 2
                width: Math.ceil(grid.width / 7)
                height: 20
                iconSource: "qrc:/image/calendar-next.png"
                tooltipText: qsTr("Next month")
                enabled: next.enabled
                onClicked: next.trigger()
            }
        }

        DayOfWeekRow {
            x: 3
            width: grid.width - 6
            height: 34
            locale: root.daysOrderLocale
            delegate: Text {
                text: model.shortName.toUpperCase()
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Gui.Theme.palette.themeTextColor
                opacity: Gui.Theme.palette.themeDisabledOpacity
                font.pixelSize: Gui.Theme.textMetrics.smallestPixelSize
                font.letterSpacing: Screen.devicePixelRatio > 1.5 ? -0.5 : 0
            }
        }

        Rectangle {
            width: grid.width
            height: 1
            color: Gui.Theme.palette.themeSecondBorderColor
        }

        MonthGrid {
            id: grid
            month: root.selectedMonth
            year: root.selectedYear
            locale: root.daysOrderLocale
            padding: 0
            spacing: 0
            width: 7 * 37
            height: 6 * 37

            delegate: Item {
                id: cell
                // The shown month's days by their number.
                objectName: model.month === grid.month ? "day" + model.day : ""
                readonly property int key: model.year * 10000 + model.month * 100 + model.day
                readonly property bool shownMonth: model.month === grid.month
                // Also the next or last month's days around the shown one:
                // only days outside the allowed range are refused.
                readonly property bool valid: key >= root.dayKey(root.minimumDate) && key <= root.dayKey(root.maximumDate)
                readonly property bool selected: model.day === root.selectedDate.getDate()
                                                 && model.month === root.selectedDate.getMonth()
                                                 && model.year === root.selectedDate.getFullYear()
                width: 37
                height: 37

                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 1
                    radius: width / 2
                    visible: cell.valid
                    color: cell.selected ? Gui.Theme.palette.themeSelectionColor
                         : cellArea.pressed ? Gui.Theme.palette.themeBorderColor
                         : cellArea.containsMouse ? Gui.Theme.palette.themeMutedBaseColor : "transparent"
                }

                Text {
                    anchors.centerIn: parent
                    text: model.day
                    textFormat: Text.PlainText
                    font.pixelSize: Gui.Theme.textMetrics.pixelSize
                    font.letterSpacing: 0.5
                    color: cell.valid && cell.selected ? Gui.Theme.palette.themeTextSelectionColor
                                                       : Gui.Theme.palette.themeTextColor
                    opacity: cell.valid && (cell.shownMonth || cell.selected || cellArea.containsMouse) ? 1
                             : cell.valid ? 0.7 : Gui.Theme.palette.themeDisabledOpacity
                }

                MouseArea {
                    id: cellArea
                    anchors.fill: parent
                    enabled: cell.valid
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        root.selectedDate = new Date(model.year, model.month, model.day);
                        root.dateClicked();
                    }
                }
            }
        }
    }

    // Days compare by their calendar numbers: the grid's dates arrive at
    // midnight UTC, the properties' at local midnight.
    function dayKey(date) {
        return date.getFullYear() * 10000 + date.getMonth() * 100 + date.getDate();
    }
}
