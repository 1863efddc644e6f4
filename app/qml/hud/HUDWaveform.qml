import QtQuick
import Sovri
import Sovri.Kit

// Nine bars that follow the audio level like live speech: the model samples the level at most 20
// times a second and folds it through its noise gate, envelope and moving peak; each bar is 4 to
// 18 px tall, growing up and down from the middle, and eases to its new height over 90 ms (at once
// with reduced motion).
Item {
    id: root
    property real level: 0
    property bool reduceMotion: false
    property bool increaseContrast: false

    // Pictures hold the HUD at one instant: a fixed seed and a fixed number of samples.
    readonly property bool still: HUDClock.pinned
    readonly property int stillSamples: 12

    implicitWidth: bars.implicitWidth
    implicitHeight: 18
    Accessible.ignored: true

    HUDWaveformModel {
        id: wave
        level: root.level
        reduceMotion: root.reduceMotion
        // Not while the panel is hidden, where nobody sees the samples.
        running: root.visible && root.Window.window !== null && root.Window.window.visible && !root.still
    }

    function holdStill() {
        if (!root.still || typeof wave.sample !== "function")
            return
        wave.seed = 0x5EED
        for (let i = 0; i < root.stillSamples; ++i)
            wave.sample()
    }
    Component.onCompleted: holdStill()
    onStillChanged: holdStill()
    // Held still, a new level starts the fixed samples afresh: the picture follows the level.
    Connections {
        target: wave
        function onLevelChanged() { root.holdStill() }
    }

    Row {
        id: bars
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Repeater {
            model: 9
            Rectangle {
                required property int index
                readonly property real share: index < wave.bars.length ? wave.bars[index] : 0
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: 4 + 14 * share
                radius: 1.5
                antialiasing: true
                color: SovriTheme.hudText
                opacity: root.increaseContrast ? 1 : 0.9
                Behavior on height {
                    enabled: !root.reduceMotion && !root.still
                    NumberAnimation {
                        duration: 90
                        easing.type: Easing.BezierSpline
                        easing.bezierCurve: [0.2, 0.8, 0.2, 1, 1, 1]
                    }
                }
            }
        }
    }
}
