import QtQuick
import Sovri
import Sovri.Kit

// The thin accent bar that ends the live line and stands beside the waveform. Blinking, it follows
// the HUD clock: full for one 0.525-s period, 0.12 for the next, switching without a fade. With
// reduced motion it stays full. Set `height` (18 beside the waveform, 16 in the live line).
Rectangle {
    id: cursor
    property bool blinks: false
    property bool reduceMotion: false

    // A hidden panel's cursor holds no blink, which would keep the clock's timer going.
    readonly property bool animating: blinks && !reduceMotion && cursor.Window.window !== null
                                      && cursor.Window.window.visible
    property bool holdsBlink: false

    implicitWidth: 3
    width: 3
    radius: 1.5
    antialiasing: true
    color: SovriTheme.hudAccent
    opacity: animating && !HUDClock.blinkOn ? 0.12 : 1
    Accessible.ignored: true

    function follow() {
        if (animating === holdsBlink)
            return
        holdsBlink = animating
        if (holdsBlink)
            HUDClock.acquireBlink()
        else
            HUDClock.releaseBlink()
    }
    onAnimatingChanged: follow()
    Component.onCompleted: follow()
    Component.onDestruction: {
        if (holdsBlink)
            HUDClock.releaseBlink()
    }
}
