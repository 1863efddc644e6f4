import QtQuick
import QtQuick.Window

// Hands the window that hosts it to `configure`: when it enters a window (the first time and on
// every move to another) and whenever `configure` is replaced, always with the latest handler and
// never without a window. The handler runs again for the same window, so it must be idempotent.
Item {
    id: configurator

    // function(window): called on the user-interface thread.
    property var configure: null

    readonly property var hostWindow: Window.window

    function apply() {
        if (configurator.hostWindow && typeof configurator.configure === "function")
            configurator.configure(configurator.hostWindow)
    }

    visible: false
    width: 0
    height: 0

    onHostWindowChanged: apply()
    onConfigureChanged: apply()
    Component.onCompleted: apply()
}
