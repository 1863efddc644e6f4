import QtQuick
import QtQuick.Controls
import Sovri
import Sovri.Kit

// The actions on one entry: copy, copy the raw transcript, reprocess with AI, export the
// recording, delete (which the page confirms first). Which ones show is read as the menu opens.
Menu {
    id: menu
    required property var page
    required property var session
    property string entryID: ""
    property var items: ({})
    readonly property string uiLocale: Localization.locale

    function symbol(name) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(SovriTheme.textPrimary)
    }

    onAboutToShow: items = page.menuItems(entryID)

    MenuItem {
        objectName: "menuCopy"
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "复制"), menu.uiLocale)
        icon.source: menu.symbol("doc.on.doc")
        onTriggered: menu.page.copyFinalText(menu.entryID)
    }
    MenuItem {
        objectName: "menuCopyRaw"
        visible: menu.items.copyRaw === true
        height: visible ? implicitHeight : 0
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "复制原始转写"), menu.uiLocale)
        icon.source: menu.symbol("text.quote")
        onTriggered: menu.page.copyRawText(menu.entryID)
    }
    MenuItem {
        objectName: "menuReprocess"
        visible: menu.items.reprocess === true
        height: visible ? implicitHeight : 0
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "用 AI 重新处理"), menu.uiLocale)
        icon.source: "image://sovri-glyph/glyph-polish?color=" + encodeURIComponent(SovriTheme.textPrimary)
        onTriggered: menu.session.reprocessHistoryEntryFromView(menu.entryID)
    }
    MenuItem {
        objectName: "menuExport"
        visible: menu.items.exportRecording === true
        height: visible ? implicitHeight : 0
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "导出录音"), menu.uiLocale)
        icon.source: menu.symbol("square.and.arrow.up")
        onTriggered: menu.session.exportRecordingFromView(menu.entryID)
    }
    MenuSeparator {}
    MenuItem {
        objectName: "menuDelete"
        text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "删除"), menu.uiLocale)
        icon.source: "image://sovri-glyph/symbols/trash?color=" + encodeURIComponent(SovriTheme.red)
        onTriggered: menu.page.requestDelete(menu.entryID)
    }
}
