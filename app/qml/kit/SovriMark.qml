import QtQuick
import Sovri.Kit

// The brand mark: the cursor standing on the underline bar, in a 36 × 61 design box scaled to
// `markHeight`. With `blinksOnAppear` the cursor fades once to 0.15 and back when shown, unless
// motion is reduced.
Item {
    id: root
    property real markHeight: 36
    property bool blinksOnAppear: false
    property bool reduceMotion: false
    property color foreground: SovriTheme.textPrimary
    property real cursorOpacity: 1
    readonly property real unit: markHeight / 61

    implicitWidth: 36 * unit
    implicitHeight: markHeight
    Accessible.ignored: true

    Rectangle {
        width: 10 * root.unit
        height: 46 * root.unit
        radius: width / 2
        antialiasing: true
        color: SovriTheme.brandCursor
        opacity: root.cursorOpacity
    }
    Rectangle {
        y: 52 * root.unit
        width: 36 * root.unit
        height: 9 * root.unit
        radius: height / 2
        antialiasing: true
        color: root.foreground
    }

    // The fade out and the wait start together, so the cursor turns back as soon as it is dim.
    SequentialAnimation {
        id: blink
        NumberAnimation { target: root; property: "cursorOpacity"; to: 0.15; duration: 525; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "cursorOpacity"; to: 1; duration: 525; easing.type: Easing.InOutQuad }
    }
    Component.onCompleted: {
        if (blinksOnAppear && !reduceMotion)
            blink.start()
    }
}
