import QtQuick
import Sovri
import Sovri.Kit

// A status text over which a bright band sweeps from left to right every 1.6 s, the same phase
// for every shimmer (the HUD clock). The band brightens the 60 % text to full: a copy of the text
// drawn in thin strips, each at the band's opacity there (there is no mask effect to lean on).
// With reduced motion: the text alone at 70 %, nothing moves.
Item {
    id: root
    property string text: ""
    property bool reduceMotion: false

    // Where the band's leading edge is, as a share of the width: -0.4 (wholly before) .. 1.
    property real phase: HUDClock.shimmerPhase()
    readonly property real bandStart: (phase * 1.4 - 0.4) * width
    readonly property real bandWidth: 0.4 * width
    readonly property int strips: 16

    implicitWidth: base.implicitWidth
    implicitHeight: base.implicitHeight

    component Line: Text {
        textFormat: Text.PlainText
        maximumLineCount: 1
        wrapMode: Text.NoWrap
        font.pixelSize: 14
        font.weight: Font.Normal
        color: SovriTheme.hudText
    }

    Line {
        id: base
        text: root.text
        opacity: root.reduceMotion ? 0.7 : 0.6
    }

    // Not while the panel is hidden: Qt would then drive the animation from a 60 Hz timer.
    FrameAnimation {
        running: !root.reduceMotion && root.visible && root.Window.window !== null && root.Window.window.visible
                 && !HUDClock.pinned
        onTriggered: root.phase = HUDClock.shimmerPhase()
    }

    Repeater {
        model: root.reduceMotion ? 0 : root.strips
        Item {
            required property int index
            readonly property real centre: (index + 0.5) / root.strips
            x: root.bandStart + index * root.bandWidth / root.strips
            width: root.bandWidth / root.strips + 0.5
            height: root.height
            clip: true
            // The band: clear, white at its middle, clear again.
            opacity: 1 - Math.abs(2 * centre - 1)
            visible: x + width > 0 && x < root.width
            Line {
                x: -parent.x
                text: root.text
            }
        }
    }
}
