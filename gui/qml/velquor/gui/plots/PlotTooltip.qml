import QtQuick 2.15
import velquor.base 1.0 as Base
import velquor.gui 1.1 as Gui

// The chart tooltip: a date line and one line per entry, with an arrow
// towards the point it describes.
Item {
    id: root

    property var plotDate: null
    property bool showTime: false
    property var descriptionModel: []
    property int alignment: Qt.AlignTop
    property int halignment: Qt.AlignHCenter
    property real offset: 15
    property bool cursorVisible: true
    readonly property string dateText: !plotDate ? "" : showTime
        ? Base.Transform.dateTimeToString(plotDate, "MMM d.yyyy") + ", " + Base.Transform.timeToString(plotDate)
        : Base.Transform.dateTimeToString(plotDate, "dddd, MMM d.yyyy")
    readonly property int fontSize: Base.Platform.isMac() ? Gui.Theme.textMetrics.smallerPixelSize
                                                          : Gui.Theme.textMetrics.smallPixelSize

    implicitWidth: column.implicitWidth + 10
    implicitHeight: column.implicitHeight + 10
    width: implicitWidth
    height: implicitHeight
    opacity: 0
    visible: opacity > 0

    Behavior on opacity {
        SmoothedAnimation {
            velocity: 8
        }
    }

    function showTooltip(item, align, halign) {
        if (align !== undefined)
            alignment = align;
        if (halign !== undefined)
            halignment = halign;
        if (!item)
            return;
        var p = item.mapToItem(parent, 0, 0);
        if (halignment === Qt.AlignLeft)
            x = p.x + item.width / 2 + offset - width;
        else if (halignment === Qt.AlignRight)
            x = p.x + item.width / 2 - offset;
        else
            x = p.x + item.width / 2 - width / 2;
        y = p.y - height - 5;
        opacity = 1;
    }

    function showTooltipInPoint(item, point) {
        var p = item.mapToItem(parent, 0, 0);
        x = p.x + point.x - width / 2;
        y = p.y + point.y - height - 5;
        opacity = 1;
    }

    Rectangle {
        width: parent.width
        height: parent.height - 3
        radius: 2
        color: Gui.Theme.palette.themeTooltipColor
    }

    Rectangle {
        visible: root.cursorVisible
        x: root.halignment === Qt.AlignLeft ? root.width - root.offset
         : root.halignment === Qt.AlignRight ? root.offset : root.width / 2
        y: root.alignment === Qt.AlignTop ? root.implicitHeight - 7 : -3
        width: 5
        height: 5
        rotation: 45
        transformOrigin: Item.TopLeft
        color: Gui.Theme.palette.themeTooltipColor
    }

    // Laid out by hand: a positioner would measure nothing while the
    // tooltip is hidden, and it must know its size before it shows.
    Item {
        id: column
        x: 5
        y: 2
        readonly property real rowHeight: dateLabel.implicitHeight
        implicitWidth: Math.max(dateLabel.implicitWidth, widestRow())
        implicitHeight: dateLabel.implicitHeight + rows.count * (rowHeight + 2)

        function widestRow() {
            var widest = 0;
            for (var i = 0; i < rows.count; ++i) {
                var row = rows.itemAt(i);
                if (row)
                    widest = Math.max(widest, row.implicitWidth);
            }
            return widest;
        }

        Text {
            id: dateLabel
            text: root.dateText
            textFormat: Text.PlainText
            color: Gui.Theme.palette.themePrimaryTextColor
            font.pixelSize: root.fontSize
        }

        Repeater {
            id: rows
            model: root.descriptionModel

            Item {
                readonly property bool hasColor: modelData.color !== undefined
                y: dateLabel.implicitHeight + 2 + index * (column.rowHeight + 2)
                implicitWidth: (hasColor ? 7 + 5 : 0) + entry.implicitWidth
                implicitHeight: column.rowHeight

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    color: parent.hasColor ? modelData.color : "transparent"
                    visible: parent.hasColor
                }

                Text {
                    id: entry
                    x: parent.hasColor ? 7 + 5 : 0
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.bold: true
                    color: Gui.Theme.palette.themePrimaryTextColor
                    font.pixelSize: root.fontSize
                }
            }
        }
    }
}
