pragma Singleton
import QtQuick

// The HUD's one clock. Time counts from 2001-01-01 00:00 UTC, so that every cursor blinks in step
// and every shimmer sweeps in step, whichever view draws them. `pinnedTime` (milliseconds since
// 1970, NaN for the wall clock) holds all of them at one instant, for pictures that must compare.
QtObject {
    id: clock

    readonly property real anchor: 978307200000
    property real pinnedTime: NaN
    readonly property bool pinned: !isNaN(pinnedTime)

    // Seconds since the anchor.
    function now() {
        return ((clock.pinned ? clock.pinnedTime : Date.now()) - clock.anchor) / 1000
    }

    // The cursors' blink: on for 0.525 s, dimmed for 0.525 s. One timer for all cursors, running
    // only while one of them blinks, re-armed at each period boundary (never a catch-up).
    readonly property real blinkPeriod: 0.525
    property int blinkUsers: 0
    property bool blinkOn: true

    function blinkAt(seconds) {
        return Math.floor(seconds / clock.blinkPeriod) % 2 === 0
    }
    function updateBlink() {
        if (clock.blinkUsers <= 0) {
            blinkTimer.stop()
            clock.blinkOn = true
            return
        }
        const t = clock.now()
        clock.blinkOn = clock.blinkAt(t)
        if (clock.pinned) {
            blinkTimer.stop()
            return
        }
        const left = clock.blinkPeriod - (t - Math.floor(t / clock.blinkPeriod) * clock.blinkPeriod)
        blinkTimer.interval = Math.max(1, Math.ceil(left * 1000))
        blinkTimer.restart()
    }
    function acquireBlink() {
        clock.blinkUsers += 1
        if (clock.blinkUsers === 1)
            clock.updateBlink()
    }
    function releaseBlink() {
        clock.blinkUsers = Math.max(0, clock.blinkUsers - 1)
        if (clock.blinkUsers === 0)
            clock.updateBlink()
    }
    onPinnedTimeChanged: clock.updateBlink()

    property Timer blinkTimer: Timer {
        id: blinkTimer
        repeat: false
        onTriggered: clock.updateBlink()
    }

    // The shimmer's phase in 0..1: the band sweeps once every 1.6 s.
    readonly property real shimmerPeriod: 1.6
    function shimmerPhase() {
        const t = clock.now()
        const r = t - Math.floor(t / clock.shimmerPeriod) * clock.shimmerPeriod
        return r / clock.shimmerPeriod
    }
}
