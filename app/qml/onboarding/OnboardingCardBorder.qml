import QtQuick
import Sovri.Kit

// The guide's card outline: laid over a card (anchors.fill), a 1-point line in the border colour
// with the card's corner radius.
Rectangle {
    property real cornerRadius: 8

    radius: cornerRadius
    color: "transparent"
    border.width: 1
    border.color: SovriTheme.border
    antialiasing: true
    Accessible.ignored: true
}
