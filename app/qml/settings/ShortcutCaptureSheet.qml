import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit
import "SettingsText.js" as SettingsText

// The sheet that records one shortcut for `action`: it has the session pause the global shortcuts
// (beginRecording; a refusal closes it at once), records with the recorder card and saves through
// saveDraft(sheet, draft, activation, done), whose `done` gets null once saved or the message to
// show. `existing`: the row being changed ({definitionID, draft, activation}), null when adding.
// Escape and "取消" cancel, except while a save runs.
Dialog {
    id: sheet

    property string action: "dictate"
    property var existing: null
    property var beginRecording: function () { return false }
    property var endRecording: function () {}
    property var saveDraft: function (sheet, draft, activation, done) {}
    property var cancel: function () {}

    property var shortcut: existing ? existing.draft : null
    property string activation: existing && existing.activation === "hold" ? "hold" : existing ? "toggle" : "hold"
    property string validationMessage: ""
    property bool isSaving: false
    property bool isConfigurationPrepared: false
    readonly property string uiLocale: Localization.locale
    readonly property var actionTitles: ({
        dictate: QT_TRANSLATE_NOOP("Localizable", "听写"), dictateHandsFree: QT_TRANSLATE_NOOP("Localizable", "听写"),
        translate: QT_TRANSLATE_NOOP("Localizable", "翻译"), translateHandsFree: QT_TRANSLATE_NOOP("Localizable", "翻译"),
        ask: QT_TRANSLATE_NOOP("Localizable", "指令"), askHandsFree: QT_TRANSLATE_NOOP("Localizable", "指令"),
        pasteLastResult: QT_TRANSLATE_NOOP("Localizable", "粘贴上次结果"), cancel: QT_TRANSLATE_NOOP("Localizable", "取消")
    })

    function tr(key) { return Localization.text(key, sheet.uiLocale) }

    // What the session's Wayland desktop cannot do with the recorded shortcut, as a text key; empty
    // when it can (or in an X11 session).
    function desktopLimit(draft, activation) {
        if (!draft || (draft.keyCode !== undefined && draft.keyCode !== null))
            return ""
        const desktop = Session.desktopShortcutDesktop
        if (desktop === "gnome")
            return QT_TRANSLATE_NOOP("Localizable", "在 GNOME 中，只用修饰键的快捷键只在 X11 应用中有效；要在所有应用中使用，请录制一个组合键，例如 Ctrl+Alt+D。")
        let count = 0
        for (const flag of [0x20000, 0x40000, 0x80000, 0x100000])
            count += (draft.modifiers & flag) ? 1 : 0
        if (desktop === "kde" && count >= 2)
            return QT_TRANSLATE_NOOP("Localizable", "在 KDE Plasma 中，两个修饰键一起只在 X11 应用中有效；要在所有应用中使用，请录制一个组合键或单独一个修饰键。")
        if (desktop !== "" && activation === "hold")
            return QT_TRANSLATE_NOOP("Localizable", "按住单独的修饰键说话只在 X11 应用中有效；要在其他应用中使用，请改为“按一下开关”或换成组合键。")
        return ""
    }

    function requestCancel() {
        if (!sheet.isSaving)
            sheet.cancel()
    }

    function save() {
        if (!sheet.shortcut || sheet.isSaving)
            return
        sheet.isSaving = true
        sheet.saveDraft(sheet, sheet.shortcut, sheet.activation === "hold" ? "hold" : "toggle", function (message) {
            if (message === null || message === undefined)
                return
            sheet.validationMessage = message
            sheet.isSaving = false
        })
    }

    objectName: "shortcutCaptureSheet"
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 500
    height: Math.max(390, implicitHeight)
    padding: 24
    closePolicy: sheet.isSaving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onRejected: sheet.requestCancel()

    onShortcutChanged: sheet.validationMessage = ""
    onActivationChanged: sheet.validationMessage = ""
    Component.onCompleted: {
        sheet.open()
        if (!sheet.isConfigurationPrepared) {
            if (sheet.beginRecording())
                sheet.isConfigurationPrepared = true
            else
                Qt.callLater(sheet.cancel)
        }
    }
    Component.onDestruction: {
        if (sheet.isConfigurationPrepared)
            sheet.endRecording()
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    background: Rectangle {
        radius: 12
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }

    contentItem: ColumnLayout {
        spacing: 20

        ColumnLayout {
            spacing: 6
            Text {
                text: SettingsText.fill(sheet.existing ? sheet.tr(QT_TRANSLATE_NOOP("Localizable", "编辑%1快捷键"))
                                                       : sheet.tr(QT_TRANSLATE_NOOP("Localizable", "为%1添加快捷键")),
                                        [sheet.tr(sheet.actionTitles[sheet.action] || "")])
                textFormat: Text.PlainText
                font: SovriTheme.headlineFont
                color: SovriTheme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "直接按下想使用的键，界面会立即显示按下与松开状态。"))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: SovriTheme.bodyFont
                color: SovriTheme.textSecondary
            }
        }

        ColumnLayout {
            visible: !sheet.isConfigurationPrepared
            Layout.fillWidth: true
            Layout.minimumHeight: 200
            Accessible.description: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "正在暂停生产快捷键并准备录制"))
            BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "正在准备按键检测…"))
                textFormat: Text.PlainText
                font: SovriTheme.bodyFont
                color: SovriTheme.textSecondary
            }
        }

        Loader {
            Layout.fillWidth: true
            active: sheet.isConfigurationPrepared
            visible: active
            sourceComponent: ShortcutRecorderCard {
                shortcut: sheet.shortcut
                activation: sheet.activation
                onShortcutEdited: function (value) { sheet.shortcut = value }
                onActivationEdited: function (value) { sheet.activation = value }
                onEscapePressed: sheet.requestCancel()
            }
        }

        Text {
            objectName: "sheetMessage"
            visible: sheet.validationMessage !== ""
            Layout.fillWidth: true
            text: sheet.tr(sheet.validationMessage)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.captionFont
            color: SovriTheme.orange
        }

        Text {
            objectName: "desktopShortcutLimit"
            readonly property string limit: sheet.desktopLimit(sheet.shortcut, sheet.activation)
            visible: limit !== ""
            Layout.fillWidth: true
            text: limit !== "" ? sheet.tr(limit) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.captionFont
            color: SovriTheme.textSecondary
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "sheetCancel"
                kind: "secondary"
                text: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "取消"))
                enabled: !sheet.isSaving
                onClicked: sheet.requestCancel()
            }
            SovriButton {
                id: saveButton
                objectName: "sheetSave"
                kind: "primary"
                text: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "保存"))
                enabled: sheet.shortcut !== null && sheet.shortcut !== undefined && !sheet.isSaving
                onClicked: sheet.save()
                BusyIndicator {
                    visible: sheet.isSaving
                    running: visible
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.left
                    anchors.rightMargin: 6
                    Accessible.name: sheet.tr(QT_TRANSLATE_NOOP("Localizable", "正在保存快捷键"))
                }
            }
        }
    }
}
