import QtQuick
import QtQuick.Templates as T
import Sovri.Kit

// A quick-action tile: 60 high, 12 rounded; the prominent one (a finish) on the accent fill in
// white, the others on the control fill that darkens under the pointer. A press dims to 0.8, a
// disabled tile is drawn at 0.45 and takes no pointer.
T.AbstractButton {
    id: control

    property bool isProminent: false
    // Follows the pointer; a test may hold it.
    property bool hovering: hovered
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    property real pressAmount: down ? 1 : 0
    Behavior on pressAmount { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }
    readonly property color foreground: isProminent ? "white" : SovriTheme.textPrimary

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    hoverEnabled: true
    implicitHeight: 60
    leftPadding: 12
    rightPadding: 12
    topPadding: 0
    bottomPadding: 0
    opacity: (1 - 0.2 * pressAmount) * (enabled ? 1 : 0.45)
    Accessible.role: Accessible.Button
    Accessible.name: text

    background: Rectangle {
        radius: 12
        antialiasing: true
        color: control.isProminent ? SovriTheme.accentFill
                                   : control.mix(SovriTheme.controlFill, SovriTheme.controlFillHover, control.hoverAmount)
    }
}
