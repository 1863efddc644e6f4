import QtQuick
import Sovri

// The commands' window shortcuts, in every window of the program. Each copy serves its own window:
// a sequence held application-wide by two windows is ambiguous to Qt, and neither copy would fire.
Item {
    visible: false

    Shortcut {
        sequence: "Ctrl+Shift+D"
        context: Qt.WindowShortcut
        onActivated: App.toggleDictation()
    }
    Shortcut {
        sequence: "Ctrl+Shift+T"
        context: Qt.WindowShortcut
        onActivated: App.toggleTranslation()
    }
    Shortcut {
        sequence: "Ctrl+Meta+V"
        context: Qt.WindowShortcut
        onActivated: App.pasteLastResult()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.WindowShortcut
        onActivated: App.requestQuit()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: App.showSettings()
    }
}
