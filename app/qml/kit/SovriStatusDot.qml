import QtQuick

// A 7 × 7 dot marking a state beside a text.
Rectangle {
    implicitWidth: 7
    implicitHeight: 7
    width: 7
    height: 7
    radius: 3.5
    antialiasing: true
    Accessible.ignored: true
}
