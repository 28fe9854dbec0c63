import QtQuick 2.15
import QtQuick.Window 2.15
import QtTest 1.15
import velquor.gui 1.1 as Gui
import "qrc:/qml"

// The main view's shared spinner timer in a window of its own: it turns
// while a spinner shows in a shown window, and stops while the window is
// hidden or minimised, so that an idle or hidden window never wakes.
Item {
    id: root

    Component {
        id: windowComponent
        Window {
            property alias main: main
            // What the dialog host gives the view; no model here.
            readonly property var dataContext: null
            readonly property var windowContext: null
            // Spinners below find the view's timer by this name, as those
            // inside the main view find its own.
            readonly property var spinnerTimer: main.spinnerTimer
            width: 1024
            height: 650
            MainView {
                id: main
                anchors.fill: parent
            }
            Gui.Spinner {
                id: spinner
                parent: main
            }
        }
    }

    TestCase {
        name: "MainViewSpinnerTimer"
        when: windowShown

        function test_timer_stops_while_the_window_is_hidden_or_minimised() {
            var window = createTemporaryObject(windowComponent, root);
            verify(window);
            var timer = window.main.spinnerTimer;
            window.show();
            tryVerify(function () { return window.visibility !== Window.Hidden; }, deadline);
            compare(timer.users, 1);
            tryVerify(function () { return timer.running && timer.rotation > 0; }, deadline);

            window.hide();
            tryVerify(function () { return !timer.running; }, deadline);
            var stopped = timer.rotation;
            window.show();
            tryVerify(function () { return timer.running && timer.rotation > stopped; }, deadline);

            window.showMinimized();
            tryVerify(function () { return window.visibility === Window.Minimized; }, deadline);
            verify(!timer.running);
            window.showNormal();
            tryVerify(function () { return timer.running; }, deadline);
        }
    }
}
