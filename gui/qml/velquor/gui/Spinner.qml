import QtQuick 2.15

// A busy image turned by the view's shared "spinnerTimer", so that every
// spinner of a view turns in step.
Item {
    id: root

    property bool running: true
    property url source: "qrc:/image/spinner.png"

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        anchors.centerIn: parent
        active: root.running
        sourceComponent: Image {
            source: root.source
            rotation: typeof spinnerTimer !== "undefined" && spinnerTimer ? spinnerTimer.rotation : 0
        }
    }
}
