import QtQuick 2.15

// Runs the function handed over last, 50 ms after the last call.
Timer {
    id: root

    property var pending: null

    function trigger(callback) {
        pending = callback;
        restart();
    }

    interval: 50
    repeat: false
    onTriggered: {
        var callback = pending;
        pending = null;
        if (callback)
            callback();
    }
}
