import QtQuick 2.15

// A centred row of bars over a list of dated points; hovering a bar
// highlights it and dims the others.
Item {
    id: root

    property var model: null
    property color barColor
    property string tooltipTemplate
    property real spacing: 0
    property var startDate: null
    property var highlightedBar: ({ "bar": null, "value": 0, "date": null })
    property real verticalScale: parent && parent.verticalScale !== undefined ? parent.verticalScale : 1
    readonly property int count: model ? model.length : 0
    readonly property real barWidth: count > 0 ? Math.floor((width - (count - 1) * spacing) / count) : width
    readonly property real barsLeft: (width - rowWidth) / 2
    readonly property real barsRight: barsLeft + rowWidth
    readonly property real rowWidth: count > 0 ? count * barWidth + (count - 1) * spacing : width
    readonly property int horizontalBlocksCount: count > 1 ? count - 1 : 1
    readonly property real horizontalBlockWidth: width / horizontalBlocksCount
    readonly property alias repeater: repeater

    signal highlightChanged

    function setHighlight(bar, value, date) {
        highlightedBar = { "bar": bar, "value": value, "date": date };
        highlightChanged();
    }

    function clearHighlight() {
        highlightedBar = { "bar": null, "value": highlightedBar.value, "date": highlightedBar.date };
        highlightChanged();
    }

    Repeater {
        id: repeater
        model: root.model

        Item {
            id: bar
            readonly property var point: modelData
            readonly property bool hidden: root.startDate && point.date < root.startDate
            readonly property real barHeight: Math.max(point.value * root.verticalScale, 2)
            x: root.barsLeft + index * (root.barWidth + root.spacing)
            y: root.height - barHeight + 1
            width: root.barWidth
            height: barHeight
            opacity: hidden ? 0 : root.highlightedBar.bar && root.highlightedBar.bar !== bar ? 0.6 : 1

            Behavior on opacity {
                NumberAnimation {
                    duration: 150
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: bar.height > 2 ? 2 : 0
                color: root.barColor
            }

            // Squares off the lower corners.
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: Math.min(2, parent.height)
                color: root.barColor
                visible: bar.height > 2
            }

            MouseArea {
                anchors.fill: parent
                anchors.margins: -2
                hoverEnabled: true
                enabled: !bar.hidden
                onEntered: root.setHighlight(bar, bar.point.value, bar.point.date)
                onExited: root.clearHighlight()
            }
        }
    }
}
