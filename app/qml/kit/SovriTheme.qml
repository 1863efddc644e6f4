pragma Singleton
import QtQuick

// The colours and type of every window. Two inputs decide the variant of each dynamic colour: `dark`
// (the session's colour scheme) and `increasedContrast` (the desktop's high-contrast setting or the
// visual fixture flag); the application binds them once and every binding recolours with them.
QtObject {
    id: theme

    property bool dark: false
    property bool increasedContrast: false

    // A missing increased-contrast variant falls back to the plain one of the same brightness.
    function pick(light, darkColor, lightHighContrast, darkHighContrast) {
        if (theme.dark)
            return theme.increasedContrast && darkHighContrast !== undefined ? darkHighContrast : darkColor
        return theme.increasedContrast && lightHighContrast !== undefined ? lightHighContrast : light
    }
    function rgb(hex, alpha) {
        const v = parseInt(hex.substring(1), 16)
        return Qt.rgba(((v >> 16) & 255) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255,
                       alpha === undefined ? 1 : alpha)
    }

    readonly property color windowBackground: pick(rgb("#FAFAFA"), rgb("#161616"), rgb("#FFFFFF"), rgb("#0D0D0D"))
    readonly property color cardBackground: pick(rgb("#FFFFFF"), rgb("#222222"), rgb("#FFFFFF"), rgb("#1A1A1A"))
    readonly property color backdrop: pick(rgb("#F1F1F1"), rgb("#1B1B1B"))
    readonly property color textPrimary: pick(rgb("#292929"), rgb("#F2F2F2"), rgb("#111111"), rgb("#FFFFFF"))
    readonly property color textSecondary: pick(rgb("#5D5D5D"), rgb("#B8B8B8"), rgb("#444444"), rgb("#D2D2D2"))
    readonly property color textTertiary: pick(rgb("#9E9E9E"), rgb("#929292"), rgb("#5D5D5D"), rgb("#C4C4C4"))
    readonly property color textMuted: pick(rgb("#6B6B6B"), rgb("#BEBEBE"), rgb("#444444"), rgb("#D8D8D8"))
    readonly property color textOnSelection: pick(rgb("#FFFFFF"), rgb("#292929"))
    readonly property color brandCursor: pick(rgb("#2F5BFF"), rgb("#4A6BFF"))
    readonly property color fillSubtle: pick(rgb("#F3F3F3"), rgb("#292929"))
    readonly property color fillInactive: pick(rgb("#E8E8E8"), rgb("#333333"))
    readonly property color hoverBackground: pick(rgb("#E9E9E9"), rgb("#303030"), rgb("#DEDEDE"), rgb("#3D3D3D"))
    readonly property color chartBar: pick(rgb("#DEDEDE"), rgb("#3A3A3A"), rgb("#CECECE"), rgb("#4A4A4A"))
    readonly property color controlFill: pick(rgb("#EBEBEB"), rgb("#303030"))
    readonly property color controlFillHover: pick(rgb("#E0E0E0"), rgb("#3A3A3A"))
    readonly property color borderStrong: pick(rgb("#D6D6D6"), rgb("#444444"), rgb("#858585"), rgb("#787878"))
    readonly property color borderHover: pick(rgb("#BEBEBE"), rgb("#5A5A5A"), rgb("#686868"), rgb("#969696"))
    readonly property color border: pick(rgb("#E3E3E3"), rgb("#383838"), rgb("#858585"), rgb("#787878"))
    readonly property color keycapFill: pick(rgb("#FFFFFF"), rgb("#2C2C2F"))
    readonly property color keycapBorder: pick(rgb("#000000", 0.14), rgb("#FFFFFF", 0.14))
    readonly property color accent: pick(rgb("#2F5BFF"), rgb("#4A6BFF"), rgb("#1F46E0"), rgb("#7D95FF"))
    readonly property color accentText: pick(rgb("#2F5BFF"), rgb("#7D95FF"), rgb("#1F46E0"), rgb("#9DB0FF"))
    readonly property color accentFill: pick(rgb("#2F5BFF"), rgb("#3557F0"), rgb("#1F46E0"), rgb("#2A47D6"))
    readonly property color accentTint: pick(rgb("#2F5BFF", 0.10), rgb("#4A6BFF", 0.18),
                                             rgb("#1F46E0", 0.16), rgb("#7D95FF", 0.26))

    // No system colours stand behind these on the desktop: light and dark values of our own.
    readonly property color textOnAccent: "#FFFFFF"
    readonly property color green: pick(rgb("#2E9E4F"), rgb("#3DBE62"))
    readonly property color orange: pick(rgb("#E67E00"), rgb("#FF9F1A"))
    readonly property color red: pick(rgb("#D93025"), rgb("#FF5449"))

    readonly property color rootBackground: windowBackground
    readonly property color focusRing: accent
    readonly property color success: green
    readonly property color warning: orange

    // The HUD is dark whatever the appearance.
    readonly property color hudSurface: rgb("#15161A")
    readonly property color hudText: rgb("#F6F4EF")
    readonly property color hudTextSecondary: rgb("#F6F4EF", 0.6)
    readonly property color hudAccent: rgb("#4A6BFF")
    readonly property color hudWarning: rgb("#FF9F1A")
    readonly property color hudError: rgb("#FF5449")

    // Sizes are logical pixels. The platform font, whose fallback draws Han in Noto Sans CJK SC.
    readonly property string fontFamily: Qt.application.font.family
    function makeFont(pixelSize, weight) {
        return Qt.font({ family: theme.fontFamily, pixelSize: pixelSize, weight: weight })
    }
    readonly property font headlineFont: makeFont(15, Font.DemiBold)
    readonly property font subheadlineFont: makeFont(15, Font.Medium)
    readonly property font bodyLargeFont: makeFont(16, Font.Normal)
    readonly property font bodyFont: makeFont(13, Font.Normal)
    readonly property font bodyMediumFont: makeFont(13, Font.Medium)
    readonly property font captionFont: makeFont(12, Font.Normal)
    readonly property font footnoteFont: makeFont(11, Font.Normal)
    readonly property font labelFont: makeFont(11, Font.DemiBold)
    // Large figures; the gallery draws them in fixed digit cells where the font's digits differ.
    readonly property font statFont: makeFont(30, Font.DemiBold)
}
