import QtQuick 2.15

// A mouse area under a control, for clicks that pass through.
MouseArea {
    // Lies under the control, which is created after it.
    width: 100
    height: 40
}
