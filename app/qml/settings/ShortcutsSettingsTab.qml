import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit
import "SettingsText.js" as SettingsText

// The global shortcuts: dictation's and translation's, each changed, added (at most four) or
// deleted (never the last) through the shortcut sheet, the paste shortcut and quick dictation.
// Every change goes through the session; the list shows the session's preferences as they stand.
Item {
    id: tab

    readonly property string uiLocale: Localization.locale
    readonly property bool busy: Session.isCaptureInProgress || Session.isCleaningCapture
    // The action whose sheet is open ("" for none), and the row being changed (null when adding).
    property string recordingAction: ""
    property var editingShortcut: null
    readonly property alias sheet: sheetLoader.item
    property var pendingSaves: ({})
    property var settledSaves: ({})

    function tr(key) { return Localization.text(key, tab.uiLocale) }

    function openSheet(action, shortcut) {
        tab.editingShortcut = shortcut
        tab.recordingAction = action
    }

    function closeSheet() {
        tab.recordingAction = ""
        tab.editingShortcut = null
    }

    // Saves for `sheet`; `done` gets null once saved, else the message to show. A save closes only
    // the sheet that started it.
    function saveShortcut(sheet, draft, activation, done) {
        Session.clearCurrentError()
        const definition = {
            action: tab.recordingAction, activation: activation, keyCode: draft.keyCode,
            modifiers: draft.modifiers, usesFunctionKey: draft.usesFunctionKey, displayName: draft.displayName
        }
        const replacing = tab.editingShortcut ? tab.editingShortcut.definitionID : ""
        const id = Session.saveHotkeyAndConfirmFromView(definition, replacing)
        // A save that settled before the call returned has reported already.
        if (tab.settledSaves[id] !== undefined) {
            const ok = tab.settledSaves[id]
            delete tab.settledSaves[id]
            tab.finishSave({ sheet: sheet, done: done }, ok)
            return
        }
        tab.pendingSaves[id] = { sheet: sheet, done: done }
    }

    function finishSave(save, ok) {
        const current = save.sheet === tab.sheet
        if (ok) {
            if (current)
                tab.closeSheet()
            return
        }
        const message = Session.takeCurrentError()
        if (current)
            save.done(message !== "" ? message : QT_TRANSLATE_NOOP("Localizable", "快捷键保存失败，请重新选择后再试。"))
    }

    implicitWidth: 620
    implicitHeight: 580

    Component.onDestruction: Session.endShortcutConfiguration("settings")

    Connections {
        target: Session

        function onHotkeySaveFinished(id, ok) {
            const save = tab.pendingSaves[id]
            if (!save) {
                tab.settledSaves[id] = ok
                return
            }
            delete tab.pendingSaves[id]
            tab.finishSave(save, ok)
        }
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            x: 24
            y: 20
            width: tab.width - 48
            spacing: 18

            // Under Wayland the desktop's own mechanism carries the shortcuts: say which, and what
            // it cannot do.
            Text {
                objectName: "desktopShortcutNote"
                visible: text !== ""
                Layout.fillWidth: true
                text: Session.desktopShortcutNote !== "" ? tab.tr(Session.desktopShortcutNote) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: SovriTheme.captionFont
                color: SovriTheme.textSecondary
            }
            ShortcutSection {
                action: "dictate"
                sectionKey: QT_TRANSLATE_NOOP("Localizable", "听写")
            }
            ShortcutSection {
                action: "translate"
                sectionKey: QT_TRANSLATE_NOOP("Localizable", "翻译")
            }

            SettingsSection {
                title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "其他"))

                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    spacing: 10
                    Text {
                        text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "粘贴上一次结果"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    HotkeyListModel {
                        id: pasteShortcuts
                        session: Session
                        action: "pasteLastResult"
                    }
                    SovriShortcutKeys {
                        objectName: "pasteShortcutKeys"
                        visible: pasteShortcuts.count > 0
                        displayName: pasteShortcuts.firstDisplayName
                    }
                    Text {
                        visible: pasteShortcuts.count === 0
                        text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "未设置"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: SovriTheme.border }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    Text {
                        text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "说完自动结束"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    Switch {
                        objectName: "quickDictateSwitch"
                        checked: Session.preferences.quickDictateEnabled
                        Accessible.name: tab.tr(QT_TRANSLATE_NOOP("Localizable", "说完自动结束"))
                        onToggled: Session.preferences.quickDictateEnabled = checked
                    }
                }
                // Plasma binds a modifier tapped alone only through KWin's own settings file: asked
                // here, off until the user says yes; off again puts the user's values back.
                Rectangle {
                    visible: kwinRow.visible
                    Layout.fillWidth: true
                    height: 1
                    color: SovriTheme.border
                }
                RowLayout {
                    id: kwinRow
                    visible: Session.desktopShortcutDesktop === "kde"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    Text {
                        Layout.fillWidth: true
                        text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "允许修改 KWin 设置，以使用单独的修饰键"))
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textPrimary
                    }
                    Switch {
                        objectName: "kwinModifierShortcutsSwitch"
                        checked: Session.preferences.kwinModifierShortcutsAllowed
                        Accessible.name: tab.tr(QT_TRANSLATE_NOOP("Localizable", "允许修改 KWin 设置，以使用单独的修饰键"))
                        onToggled: Session.preferences.kwinModifierShortcutsAllowed = checked
                    }
                }
            }
        }
    }

    Loader {
        id: sheetLoader
        active: tab.recordingAction !== ""
        sourceComponent: ShortcutCaptureSheet {
            action: tab.recordingAction
            existing: tab.editingShortcut
            beginRecording: function () { return Session.beginShortcutConfiguration("settings") }
            endRecording: function () { Session.endShortcutConfiguration("settings") }
            saveDraft: tab.saveShortcut
            cancel: tab.closeSheet
            onClosed: {
                tab.recordingAction = ""
                Session.endShortcutConfiguration("settings")
            }
        }
    }

    // The rows of one action and its add button.
    component ShortcutSection: SettingsSection {
        id: shortcutSection
        property string action
        property string sectionKey
        readonly property string sectionTitle: tab.tr(sectionKey)
        readonly property bool atMaximum: definitions.count > 3

        title: sectionTitle

        HotkeyListModel {
            id: definitions
            session: Session
            action: shortcutSection.action
        }
        Repeater {
            model: definitions
            delegate: RowLayout {
                id: row
                required property int index
                required property string definitionID
                required property string displayName
                required property bool isHold
                required property var draft
                required property string activation

                Layout.fillWidth: true
                Layout.preferredHeight: 34
                spacing: 10
                Accessible.role: Accessible.Row
                Accessible.name: displayName

                SovriShortcutKeys { displayName: row.displayName }
                Text {
                    text: row.isHold ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "按住说话"))
                                     : tab.tr(QT_TRANSLATE_NOOP("Localizable", "按一下开始，再按一下结束"))
                    textFormat: Text.PlainText
                    font: SovriTheme.captionFont
                    color: SovriTheme.textSecondary
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                SovriButton {
                    objectName: "change-" + shortcutSection.action + "-" + row.index
                    kind: "secondary"
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "更改"))
                    enabled: !tab.busy
                    ToolTip.visible: hovered
                    ToolTip.text: tab.busy ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "完成当前语音输入后可以修改快捷键"))
                        : SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "编辑 %1")), [row.displayName])
                    Accessible.name: SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "编辑%1快捷键 %2")),
                                                       [shortcutSection.sectionTitle, row.displayName])
                    onClicked: tab.openSheet(shortcutSection.action,
                                             { definitionID: row.definitionID, draft: row.draft, activation: row.activation })
                }
                SovriButton {
                    objectName: "delete-" + shortcutSection.action + "-" + row.index
                    kind: "destructive"
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除"))
                    enabled: !tab.busy && definitions.count > 1
                    ToolTip.visible: hovered
                    ToolTip.text: tab.busy ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "完成当前语音输入后可以修改快捷键"))
                        : definitions.count <= 1 ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "每项功能至少保留一个快捷键"))
                        : SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除 %1")), [row.displayName])
                    Accessible.name: SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除%1快捷键 %2")),
                                                       [shortcutSection.sectionTitle, row.displayName])
                    onClicked: Session.removeHotkey(row.definitionID)
                }
            }
        }
        AbstractButton {
            id: addButton
            objectName: "add-" + shortcutSection.action
            Layout.preferredHeight: 30
            enabled: !tab.busy && !shortcutSection.atMaximum
            hoverEnabled: true
            text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "添加快捷键"))
            opacity: enabled ? 1 : 0.5
            ToolTip.visible: hovered
            ToolTip.text: tab.busy ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "完成当前语音输入后可以修改快捷键"))
                : shortcutSection.atMaximum ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "每项功能最多设置四个快捷键"))
                : text
            Accessible.name: SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "为%1添加快捷键")),
                                               [shortcutSection.sectionTitle])
            Accessible.onPressAction: if (enabled) clicked()
            onClicked: tab.openSheet(shortcutSection.action, null)
            background: Item {}
            contentItem: Text {
                text: "+  " + addButton.text
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                font: SovriTheme.bodyMediumFont
                color: SovriTheme.accentText
            }
        }
    }
}
