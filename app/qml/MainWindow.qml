import QtQuick
import QtQuick.Controls
import Sovri

// The main window. Closing hides it, and the program goes on in the tray; without a tray host it
// is the only surface, so closing minimises it instead.
ApplicationWindow {
    id: window

    readonly property string uiLocale: Localization.locale

    objectName: "main"
    title: "Sovri"
    width: 1080
    height: 750
    minimumWidth: 988
    minimumHeight: 658
    visible: false

    onClosing: function (close) {
        if (!App.hasTrayHost) {
            close.accepted = false
            window.showMinimized()
        }
    }

    SovriCommands {}
    WindowTheme {}

    RootView {
        id: root
        objectName: "root"
        anchors.fill: parent
    }
}
