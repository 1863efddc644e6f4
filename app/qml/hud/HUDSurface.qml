import QtQuick
import Sovri.Kit

// The card's capsule: its fill (solid with reduced transparency or without a compositor, else the
// surface colour at 0.86), its inner border and its shadow. Sits behind the card's row. A card
// taller than 40 keeps the ends' radius of 20 (CaptureHUDPanel::capsuleRadius).
Item {
    id: root
    property bool reduceTransparency: false
    property bool increaseContrast: false
    readonly property real radius: Math.min(height / 2, 20)

    // Black at 0.25, 15 of blur, 8 down: stacked capsules that widen and fade (there is no blur
    // effect to lean on), denser near the card.
    Item {
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: -8
        Repeater {
            model: 10
            Rectangle {
                required property int index
                readonly property real spread: 15 * Math.pow((index + 1) / 10, 1.5) - 2
                x: -spread
                y: -spread
                width: parent.width + 2 * spread
                height: parent.height + 2 * spread
                radius: root.radius + spread
                antialiasing: true
                color: Qt.rgba(0, 0, 0, 0.028)
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        antialiasing: true
        color: SovriTheme.hudSurface
        opacity: root.reduceTransparency ? 1 : 0.86
    }

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        antialiasing: true
        color: "transparent"
        border.width: root.increaseContrast ? 1 : 0.5
        border.color: root.increaseContrast ? Qt.rgba(SovriTheme.hudText.r, SovriTheme.hudText.g, SovriTheme.hudText.b, 0.3)
                                            : Qt.rgba(1, 1, 1, 0.1)
    }
}
