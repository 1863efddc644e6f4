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
    readonly property real fixedHeight: contentHeight > 0 ? contentHeight : 580
    visible: false

    // The size limits follow the wanted height, never the height the window has: bound to that, a
    // window manager holding the window to its limits would keep it at its first size for good,
    // the area below a shorter tab left to the pixels of the tab before. The limits widen before
    // the resize and close on the new height after it, as the window manager applies them to it.
    function fitHeight() {
        const wanted = window.fixedHeight
        window.minimumHeight = Math.min(window.minimumHeight, wanted)
        window.maximumHeight = Math.max(window.maximumHeight, wanted)
        window.height = wanted
        window.minimumHeight = wanted
        window.maximumHeight = wanted
    }
    onFixedHeightChanged: fitHeight()
    Component.onCompleted: fitHeight()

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
