import QtQuick
import QtQuick.Controls
import Sovri.Kit

// A settings text field in the kit's colours.
TextField {
    property string accessibleLabel: ""
    implicitWidth: 260
    font: SovriTheme.bodyFont
    horizontalAlignment: TextInput.AlignRight
    color: SovriTheme.textPrimary
    placeholderTextColor: SovriTheme.textTertiary
    selectionColor: SovriTheme.accent
    selectedTextColor: SovriTheme.textOnAccent
    palette.base: SovriTheme.cardBackground
    palette.text: SovriTheme.textPrimary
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
