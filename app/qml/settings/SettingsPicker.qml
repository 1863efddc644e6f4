import QtQuick
import QtQuick.Controls
import Sovri.Kit

// A settings choice: `options` is a list of {value, text} (texts localised by the caller);
// `value` is the chosen one, and a pick is reported by `picked`. Its colours are the kit's, so it
// follows the dark theme.
ComboBox {
    id: picker
    property var options: []
    property var value
    property string accessibleLabel: ""
    signal picked(var value)

    model: options
    textRole: "text"
    valueRole: "value"
    currentIndex: {
        for (let i = 0; i < options.length; ++i) {
            if (options[i].value === picker.value)
                return i
        }
        return -1
    }
    implicitWidth: Math.max(180, implicitContentWidth + leftPadding + rightPadding)
    font: SovriTheme.bodyFont
    displayText: currentIndex >= 0 ? options[currentIndex].text : ""
    palette.button: SovriTheme.controlFill
    palette.buttonText: SovriTheme.textPrimary
    palette.window: SovriTheme.cardBackground
    palette.windowText: SovriTheme.textPrimary
    palette.base: SovriTheme.cardBackground
    palette.text: SovriTheme.textPrimary
    palette.highlight: SovriTheme.accent
    palette.highlightedText: SovriTheme.textOnAccent
    palette.light: SovriTheme.cardBackground
    palette.midlight: SovriTheme.hoverBackground
    palette.mid: SovriTheme.border
    palette.dark: SovriTheme.borderStrong
    palette.shadow: SovriTheme.borderStrong
    opacity: enabled ? 1 : 0.5
    Accessible.name: accessibleLabel
    onActivated: index => picker.picked(options[index].value)
}
