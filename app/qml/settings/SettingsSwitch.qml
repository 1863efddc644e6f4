import QtQuick
import QtQuick.Controls
import Sovri.Kit

// A settings toggle in the kit's colours; `toggled` is the user's own change.
Switch {
    id: control
    property string accessibleLabel: ""
    palette.button: SovriTheme.cardBackground
    palette.base: SovriTheme.controlFill
    palette.window: SovriTheme.cardBackground
    palette.highlight: SovriTheme.accent
    palette.mid: SovriTheme.border
    palette.dark: SovriTheme.borderStrong
    palette.shadow: SovriTheme.borderStrong
    palette.light: SovriTheme.cardBackground
    palette.midlight: SovriTheme.hoverBackground
    opacity: enabled ? 1 : 0.5
    Accessible.name: accessibleLabel
}
