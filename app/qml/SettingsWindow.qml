import QtQuick
import QtQuick.Controls
import Sovri
import Sovri.Kit

// The one settings window; closing hides it. Its content exists only while it is shown, so that
// each opening starts the tabs afresh and the preference forwarding runs exactly while it is open.
// 620 wide; its height is the shown tab's.
ApplicationWindow {
    id: window

    readonly property string uiLocale: Localization.locale
    readonly property real contentHeight: content.item ? content.item.implicitHeight : 0

    objectName: "settings"
    title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "设置"), window.uiLocale)
    width: 620
    minimumWidth: 620
    maximumWidth: 620
    // Until its content is made (as the window shows) the window takes the tallest tab's height:
    // shown 1 pixel high, its content read as off screen to assistive technology for good.
    height: contentHeight > 0 ? contentHeight : 580
    minimumHeight: height
    maximumHeight: height
    visible: false

    SovriCommands {}
    WindowTheme {}

    Loader {
        id: content
        objectName: "settingsContent"
        anchors.fill: parent
        active: window.visible
        sourceComponent: SovriSettingsView {}
    }
}
