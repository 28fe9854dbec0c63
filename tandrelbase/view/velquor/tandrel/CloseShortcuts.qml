import QtQuick 2.15

// The platform's Close key and Escape, live while the owner is shown and
// holds the focus.
Shortcut {
    property Item owner: parent
    sequences: [StandardKey.Close, "Escape"]
    enabled: owner !== null && owner.visible && owner.activeFocus
}
