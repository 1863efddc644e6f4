import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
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

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Sovri"
            font.pixelSize: 32
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "按下快捷键开始听写"), window.uiLocale)
            opacity: 0.7
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Button {
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "开始听写"), window.uiLocale)
                onClicked: App.toggleDictation()
            }
            Button {
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "开始翻译"), window.uiLocale)
                onClicked: App.toggleTranslation()
            }
            Button {
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), window.uiLocale)
                onClicked: App.showSettings()
            }
        }
    }
}
