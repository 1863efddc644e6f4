import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri

// The tray's panel: a frameless window over everything that closes when it loses focus or on
// Escape.
Window {
    id: panel

    readonly property string uiLocale: Localization.locale

    objectName: "panel"
    title: "Sovri"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 300
    height: content.implicitHeight + 24
    visible: false

    WindowTheme {}

    onActiveChanged: {
        if (!panel.active)
            panel.hide()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: App.hidePanel()
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: palette.mid
    }

    ColumnLayout {
        id: content

        anchors.fill: parent
        anchors.margins: 12
        spacing: 6

        Label {
            text: Localization.text(App.statusPhrase, panel.uiLocale)
            font.weight: Font.DemiBold
        }
        Repeater {
            model: [
                { key: QT_TRANSLATE_NOOP("Localizable", "打开 Sovri"), run: function () { App.hidePanel(); App.showMainWindow() } },
                { key: QT_TRANSLATE_NOOP("Localizable", "开始听写"), run: function () { App.hidePanel(); App.toggleDictation() } },
                { key: QT_TRANSLATE_NOOP("Localizable", "开始翻译"), run: function () { App.hidePanel(); App.toggleTranslation() } },
                { key: QT_TRANSLATE_NOOP("Localizable", "设置"), run: function () { App.hidePanel(); App.showSettings() } },
                { key: QT_TRANSLATE_NOOP("Localizable", "退出 Sovri"), run: function () { App.requestQuit() } }
            ]
            delegate: Button {
                required property var modelData

                Layout.fillWidth: true
                flat: true
                text: Localization.text(modelData.key, panel.uiLocale)
                onClicked: modelData.run()
            }
        }
    }
}
