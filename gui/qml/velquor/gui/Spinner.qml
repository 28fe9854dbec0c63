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
            // The shared timer turns only while a spinner shows: each shown
            // image counts itself in its `users` (where the timer has one).
            readonly property var timer: typeof spinnerTimer !== "undefined" && spinnerTimer ? spinnerTimer : null
            property bool counted: false
            function count(on) {
                if (!timer || timer.users === undefined || on === counted)
                    return
                counted = on
                timer.users += on ? 1 : -1
            }

            source: root.source
            rotation: timer ? timer.rotation : 0
            onVisibleChanged: count(visible)
            Component.onCompleted: count(visible)
            Component.onDestruction: count(false)
        }
    }
}
