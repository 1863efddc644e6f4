import QtQuick
import QtQuick.Window
import Sovri.Kit

// Gives the window it is placed in the UI kit's colours: its background, and a palette made of the
// design tokens for the controls that draw with one, so that they follow the theme's dark and
// increased-contrast inputs. (The desktop's palette does not reach Qt Quick's controls once they
// exist, and it would not be ours.)
Item {
    id: windowTheme

    readonly property var host: Window.window

    // [palette role, token]; a disabled control's text and fills fade.
    readonly property var roles: [
        ["window", "windowBackground"], ["windowText", "textPrimary"], ["base", "cardBackground"],
        ["alternateBase", "fillSubtle"], ["text", "textPrimary"], ["button", "controlFill"],
        ["buttonText", "textPrimary"], ["brightText", "textOnAccent"], ["highlight", "accent"],
        ["highlightedText", "textOnAccent"], ["placeholderText", "textTertiary"],
        ["toolTipBase", "cardBackground"], ["toolTipText", "textPrimary"], ["link", "accentText"],
        ["linkVisited", "accentText"], ["light", "cardBackground"], ["midlight", "hoverBackground"],
        ["mid", "border"], ["dark", "borderStrong"]
    ]
    readonly property var disabledRoles: ({
        windowText: "textTertiary", text: "textTertiary", buttonText: "textTertiary", button: "fillSubtle",
        placeholderText: "textTertiary", highlight: "fillInactive"
    })

    function apply() {
        const window = windowTheme.host
        if (!window)
            return
        window.color = SovriTheme.windowBackground
        const groups = { active: window.palette.active, inactive: window.palette.inactive, disabled: window.palette.disabled }
        for (const name in groups) {
            for (const [role, token] of windowTheme.roles) {
                const chosen = name === "disabled" && windowTheme.disabledRoles[role] ? windowTheme.disabledRoles[role] : token
                groups[name][role] = SovriTheme[chosen]
            }
        }
    }

    visible: false
    width: 0
    height: 0

    onHostChanged: apply()
    Component.onCompleted: apply()

    // Later in the same turn of the event loop, once every token has taken its new value.
    Connections {
        target: SovriTheme

        function onDarkChanged() { Qt.callLater(windowTheme.apply) }
        function onIncreasedContrastChanged() { Qt.callLater(windowTheme.apply) }
    }
}
