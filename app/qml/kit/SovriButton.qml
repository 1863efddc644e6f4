import QtQuick
import QtQuick.Templates as T
import Sovri.Kit

// The standard text button: a capsule of one of three kinds. Hovering brightens a primary fill by
// 0.06 per channel and moves the others to the hover fill; a press dims to 0.8, disabled to 0.5.
T.AbstractButton {
    id: control
    property string kind: "primary"  // "primary", "secondary" or "destructive"
    property bool compact: false
    // 0 → 1 as the pointer enters; the fills follow it.
    // Follows the pointer; a gallery or test may hold it.
    property bool hovering: hovered
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    property real pressAmount: down ? 1 : 0
    Behavior on pressAmount { NumberAnimation { duration: 100; easing.type: Easing.OutQuad } }

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }
    function brighter(c, amount) {
        return Qt.rgba(Math.min(1, c.r + amount), Math.min(1, c.g + amount), Math.min(1, c.b + amount), c.a)
    }
    readonly property color fillColor: kind === "primary"
        ? brighter(SovriTheme.accentFill, 0.06 * hoverAmount)
        : mix(SovriTheme.controlFill, SovriTheme.controlFillHover, hoverAmount)
    readonly property color labelColor: kind === "primary" ? SovriTheme.textOnAccent
        : kind === "destructive" ? SovriTheme.red : SovriTheme.textPrimary

    hoverEnabled: true
    leftPadding: compact ? 10 : 12
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    implicitHeight: compact ? 24 : 28
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    font: compact ? Qt.font({ family: SovriTheme.fontFamily, pixelSize: 12, weight: Font.Medium }) : SovriTheme.bodyMediumFont
    opacity: (1 - 0.2 * pressAmount) * (enabled ? 1 : 0.5)
    Accessible.name: text
    // Qt Quick's own press action does not reach a templated button's clicked().
    Accessible.onPressAction: if (control.enabled) control.clicked()

    // Only the capsule takes the pointer. The typed signature is what makes the mask's contains()
    // callable as contains(QPointF); an untyped one is ignored.
    containmentMask: QtObject {
        function contains(point: point): bool {
            const r = control.height / 2
            const x = Math.max(r, Math.min(control.width - r, point.x))
            const dx = point.x - x, dy = point.y - r
            return point.y >= 0 && point.y <= control.height && dx * dx + dy * dy <= r * r
        }
    }

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.labelColor
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        radius: height / 2
        antialiasing: true
        color: control.fillColor
    }
}
