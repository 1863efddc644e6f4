import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri

// The one settings window; closing hides it.
ApplicationWindow {
    id: window

    readonly property string uiLocale: Localization.locale

    objectName: "settings"
    title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), window.uiLocale)
    width: 640
    height: 480
    minimumWidth: 520
    minimumHeight: 400
    visible: false

    SovriCommands {}
    WindowTheme {}

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: window.title
            font.pixelSize: 24
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Sovri " + Session.appShortVersionString + " (" + Session.appBuildVersionString + ")"
            opacity: 0.7
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "检查更新…"), window.uiLocale)
            enabled: Updates.isRunning
            onClicked: App.checkForUpdates()
        }
    }
}
