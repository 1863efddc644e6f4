import QtQuick
import Sovri.Kit

// The microphone test's level: a track and a bar as wide as the level, green from the level that
// passes the test. Dimmed while no test runs; the test row's text tells the state.
Item {
    id: meter
    property real level: 0
    property bool reduceMotion: false
    property bool isRunning: false
    // The session's pass level: a float, as the level is, so that both compare alike.
    required property real passLevel
    readonly property real clampedLevel: Math.max(0, Math.min(1, isNaN(level) ? 0 : level))

    implicitHeight: 8
    implicitWidth: 200
    opacity: isRunning ? 1 : 0.55
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: SovriTheme.fillInactive
    }
    Rectangle {
        objectName: "levelBar"
        height: parent.height
        radius: height / 2
        width: Math.max(4, meter.width * meter.clampedLevel)
        color: meter.level >= meter.passLevel ? SovriTheme.green : SovriTheme.accent
        Behavior on width {
            enabled: !meter.reduceMotion
            NumberAnimation { duration: 80; easing.type: Easing.OutQuad }
        }
    }
}
