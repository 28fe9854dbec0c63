import QtQuick 2.15
import QtTest 1.15
import velquor.tandrel 1.0

Item {
    id: host
    width: 800
    height: 600

    Tooltip { id: tooltip }
    Item { id: anchor; x: 100; y: 100; width: 50; height: 20 }
    Item { id: edgeMark; x: host.width - 20; y: 300; width: 15; height: 15 }

    TestCase {
        name: "Tooltip"
        when: windowShown

        function test_startWidth_data() {
            return [
                { tag: "narrow one line", width: 120, oneLine: true, expected: 120 },
                { tag: "700 wide", width: 700, oneLine: false, expected: 175 },
                { tag: "700 wide, one line", width: 700, oneLine: true, expected: 175 },
                { tag: "900 wide", width: 900, oneLine: false, expected: 260 },
                { tag: "exactly three times", width: 780, oneLine: false, expected: 260 }
            ]
        }
        function test_startWidth(data) {
            compare(tooltip.startWidth(data.width, data.oneLine), data.expected)
        }

        function test_showAndHide() {
            tooltip.showTooltip("", anchor)
            compare(tooltip.opacity, 0)
            tooltip.showTooltip("Short tip", anchor, Qt.AlignLeft, Qt.AlignBottom, true)
            compare(tooltip.x, anchor.x)
            compare(tooltip.y, anchor.y + anchor.height + 5)
            compare(tooltip.label.lineCount, 1)
            tryCompare(tooltip, "opacity", 1, deadline)
            tooltip.hideTooltip()
            tryCompare(tooltip, "opacity", 0, deadline)

            var text = "A long explanation of what this button does when the account has no proxy of its own "
                     + "and the default proxy is switched off for every account."
            tooltip.showTooltip(text, anchor, Qt.AlignHCenter, Qt.AlignTop)
            verify(tooltip.label.width <= 260)
            verify(tooltip.label.lineCount > 1)
            // No room above the item: below it.
            compare(tooltip.y, anchor.y + anchor.height + 5)
            tooltip.hideTooltip()

            // Centred on a mark at the window's right edge, it stays whole.
            tooltip.showTooltip("Impossible to find any suggestions", edgeMark, Qt.AlignHCenter, Qt.AlignBottom)
            compare(tooltip.x + tooltip.width, host.width)
            compare(tooltip.y, edgeMark.y + edgeMark.height + 5)
            tooltip.hideTooltip()
        }
    }
}
