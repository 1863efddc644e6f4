import QtQuick
import Sovri

// The tray's panel: a frameless window over everything that closes when it loses focus or on
// Escape. Each show, and each time it becomes active again, refreshes what the panel reads.
Window {
    id: panel

    objectName: "panel"
    title: "Sovri"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: view.implicitWidth
    height: view.implicitHeight
    visible: false

    WindowTheme {}
    // Ctrl+, as the settings button: the general tab, the panel closed.
    SovriCommands {
        showSettings: function () { view.openPermissionSettings() }
    }

    onVisibleChanged: {
        if (panel.visible)
            view.model.refreshOnShow()
    }
    onActiveChanged: {
        if (panel.active)
            view.model.refreshOnShow()
        else
            panel.hide()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: App.hidePanel()
    }

    MenuBarPanelView {
        id: view
        drawsChrome: false
    }
}
