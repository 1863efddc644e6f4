import QtQuick

// An 8 × 8 status dot in `color`.
Rectangle {
    implicitWidth: 8
    implicitHeight: 8
    width: 8
    height: 8
    radius: 4
    antialiasing: true
    Accessible.ignored: true
}
