import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Sovri.Kit

// A borderless 26 × 26 tool button showing a symbol (`systemName`, drawn from our symbol set) or one
// of our glyphs (`glyph`); `help` is its tooltip and accessible name, localised by the caller.
T.AbstractButton {
    id: control
    property string systemName: ""
    property int glyph: -1
    property string help: ""
    // Follows the pointer; a gallery or test may hold it.
    property bool hovering: hovered
    property real hoverAmount: hovering ? 1 : 0
    Behavior on hoverAmount { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
    readonly property color iconColor: Qt.rgba(
        SovriTheme.textSecondary.r + (SovriTheme.textPrimary.r - SovriTheme.textSecondary.r) * hoverAmount,
        SovriTheme.textSecondary.g + (SovriTheme.textPrimary.g - SovriTheme.textSecondary.g) * hoverAmount,
        SovriTheme.textSecondary.b + (SovriTheme.textPrimary.b - SovriTheme.textSecondary.b) * hoverAmount, 1)
    readonly property string helpText: help

    hoverEnabled: true
    padding: 0
    implicitWidth: 26
    implicitHeight: 26
    // A press shows the background but does not dim.
    opacity: enabled ? 1 : 0.5
    Accessible.name: helpText
    // Qt Quick's own press action does not reach a templated button's clicked().
    Accessible.onPressAction: if (control.enabled) control.clicked()
    ToolTip.visible: hovered && helpText !== ""
    ToolTip.delay: 600
    ToolTip.text: helpText

    contentItem: Item {
        SovriGlyphView {
            anchors.centerIn: parent
            visible: control.glyph >= 0
            glyph: Math.max(0, control.glyph)
            size: 16
            accentCursor: true
            color: control.iconColor
        }
        Image {
            anchors.centerIn: parent
            visible: control.glyph < 0 && control.systemName !== ""
            width: 15
            height: 15
            sourceSize: Qt.size(15 * Screen.devicePixelRatio, 15 * Screen.devicePixelRatio)
            source: visible ? "image://sovri-glyph/symbols/" + control.systemName + "?color="
                              + encodeURIComponent(control.iconColor) : ""
        }
    }
    background: Rectangle {
        radius: 6
        antialiasing: true
        color: control.down || control.hovering ? SovriTheme.hoverBackground : "transparent"
    }
}
