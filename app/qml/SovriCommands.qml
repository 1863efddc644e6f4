import QtQuick
import Sovri

// The commands' window shortcuts, in every window of the program. Each copy serves its own window:
// a sequence held application-wide by two windows is ambiguous to Qt, and neither copy would fire.
// A modal popup carries a copy that is active only while it is open: Qt Quick then fires no
// shortcut outside the popup, and two copies active at once would be ambiguous.
Item {
    id: commands

    property bool active: true
    // Ctrl+,: a window that has its own way into the settings (the panel's closes it) sets it.
    property var showSettings: function () { App.showSettings() }

    visible: false

    Shortcut {
        sequence: "Ctrl+Shift+D"
        context: Qt.WindowShortcut
        enabled: commands.active
        onActivated: App.toggleDictation()
    }
    Shortcut {
        sequence: "Ctrl+Shift+T"
        context: Qt.WindowShortcut
        enabled: commands.active
        onActivated: App.toggleTranslation()
    }
    Shortcut {
        sequence: "Ctrl+Meta+V"
        context: Qt.WindowShortcut
        enabled: commands.active
        onActivated: App.pasteLastResult()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        enabled: commands.active
        onActivated: App.requestQuit()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        enabled: commands.active
        onActivated: commands.showSettings()
    }
}
