import QtQuick
import Sovri

// The commands' window shortcuts, in every window of the program.
Item {
    visible: false

    Shortcut {
        sequence: "Ctrl+Shift+D"
        context: Qt.ApplicationShortcut
        onActivated: App.toggleDictation()
    }
    Shortcut {
        sequence: "Ctrl+Shift+T"
        context: Qt.ApplicationShortcut
        onActivated: App.toggleTranslation()
    }
    Shortcut {
        sequence: "Ctrl+Meta+V"
        context: Qt.ApplicationShortcut
        onActivated: App.pasteLastResult()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: App.requestQuit()
    }
    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.ApplicationShortcut
        onActivated: App.showSettings()
    }
}
