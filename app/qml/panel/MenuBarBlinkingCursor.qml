import QtQuick
import Sovri
import Sovri.Kit

// The capsule's cursor while a capture listens: on for half a second, off for half a second, in
// step with the wall clock; steady with reduced motion.
Rectangle {
    id: cursor

    property bool reduceMotion: false
    // Milliseconds since 1970 of the last tick; a test may pin it.
    property double now: Date.now()

    implicitWidth: 2
    implicitHeight: 12
    width: 2
    height: 12
    radius: 1
    antialiasing: true
    color: SovriTheme.brandCursor
    opacity: reduceMotion || Math.floor(now / 500) % 2 === 0 ? 1 : 0
    Accessible.ignored: true

    Timer {
        interval: 500 - (Date.now() % 500) + 1
        running: !cursor.reduceMotion && cursor.visible
        repeat: true
        onTriggered: {
            cursor.now = Date.now()
            interval = 500 - (cursor.now % 500) + 1
        }
    }
}
