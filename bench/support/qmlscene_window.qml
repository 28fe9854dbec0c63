import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
// The yardstick of the start-up and rest benchmarks: a 1024x650 window with
// Qt Quick Controls 2 and a line of text.
Window {
    title: "qmlscene window"
    width: 1024
    height: 650
    visible: true
    color: "#f7f7f8"
    Label { anchors.centerIn: parent; text: "qmlscene window" }
}
