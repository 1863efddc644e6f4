import QtQuick
import QtQuick.Controls

// One choice of a menu of several, its check mark on the current one. A checkable item's click
// toggles its own mark; chosen again, the current choice would lose it and, having not changed,
// never get it back, so the mark follows `current` again after every toggle. `label` may be
// outside data (a device's name): its "&" shows as such, not as a mnemonic.
MenuItem {
    id: item

    property string label: ""
    property bool current: false

    text: item.label.replace(/&/g, "&&")
    checkable: true
    checked: item.current
    onToggled: item.checked = Qt.binding(() => item.current)
}
