import QtQuick 2.15

// A plain view in the system window colour.
Rectangle {
    width: 320
    height: 240

    SystemPalette {
        id: windowPalette
    }

    color: windowPalette.window
}
