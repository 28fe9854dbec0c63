import QtQuick 2.15

// The platform's Close key and Escape, live while the owner is shown and
// holds the focus, and closable: one view inside another that closes itself
// leaves them to the inner one (with both on, Qt would run neither), and a
// view that is its window's own screen leaves the Close key to the window.
Shortcut {
    property Item owner: parent
    property bool closable: true
    sequences: [StandardKey.Close, "Escape"]
    enabled: closable && owner !== null && owner.visible && owner.activeFocus
}
