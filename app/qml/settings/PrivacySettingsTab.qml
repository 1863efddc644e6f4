import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// How long the history stays, whether recordings are kept, where the data folder is, and the
// deletion of all history and recordings. A retention that may delete records (a shorter one, or
// any period after "永不") is applied only once confirmed; "永久" is applied at once.
Item {
    id: tab

    readonly property string uiLocale: Localization.locale
    readonly property var retentions: [
        { value: "forever", title: QT_TRANSLATE_NOOP("Localizable", "永久") },
        { value: "oneMonth", title: QT_TRANSLATE_NOOP("Localizable", "1 个月") },
        { value: "oneWeek", title: QT_TRANSLATE_NOOP("Localizable", "1 周") },
        { value: "oneDay", title: QT_TRANSLATE_NOOP("Localizable", "24 小时") },
        { value: "never", title: QT_TRANSLATE_NOOP("Localizable", "永不") }
    ]
    readonly property var ranks: ({ never: 0, oneDay: 1, oneWeek: 2, oneMonth: 3, forever: 4 })
    // A choice that waits for the confirmation; "" for none.
    property string pendingRetention: ""
    readonly property alias retentionConfirmation: retentionConfirmation
    readonly property alias deleteAllConfirmation: deleteAllConfirmation

    function tr(key) { return Localization.text(key, tab.uiLocale) }

    function requestRetentionChange(choice) {
        const current = Session.preferences.historyRetention
        if (choice === current)
            return
        // After "永不" any period purges what was kept meanwhile, so it is asked for too.
        if (tab.ranks[choice] < tab.ranks[current] || (current === "never" && choice !== "forever")) {
            tab.pendingRetention = choice
            retentionConfirmation.open()
            return
        }
        tab.applyRetention(choice)
    }

    function applyRetention(choice) {
        Session.preferences.historyRetention = choice
        Session.setPendingRetentionApplicationFromView(choice)
        Session.savePreferencesFromView()
    }

    function confirmRetentionChange() {
        if (tab.pendingRetention !== "")
            tab.applyRetention(tab.pendingRetention)
        tab.pendingRetention = ""
    }

    implicitWidth: 620
    implicitHeight: 320

    DataFolderRevealer {
        id: revealer
        objectName: "dataFolderRevealer"
        session: Session
    }

    ColumnLayout {
        x: 24
        y: 20
        width: tab.width - 48
        spacing: 14

        SettingsSection {
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                Text {
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "保存历史"))
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    id: retentionPicker
                    objectName: "retentionPicker"
                    implicitWidth: 140
                    model: tab.retentions.map(option => tab.tr(option.title))
                    currentIndex: tab.retentions.findIndex(option => option.value === Session.preferences.historyRetention)
                    Accessible.name: tab.tr(QT_TRANSLATE_NOOP("Localizable", "保存历史"))
                    onActivated: function (index) {
                        tab.requestRetentionChange(tab.retentions[index].value)
                        // The picker shows what is stored until a change is confirmed.
                        currentIndex = Qt.binding(() => tab.retentions.findIndex(
                            option => option.value === Session.preferences.historyRetention))
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: SovriTheme.border }
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                Text {
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "保存原始录音"))
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textPrimary
                    opacity: saveAudioSwitch.enabled ? 1 : 0.5
                }
                Item { Layout.fillWidth: true }
                Switch {
                    id: saveAudioSwitch
                    objectName: "saveAudioSwitch"
                    enabled: Session.preferences.historyRetention !== "never"
                    checked: Session.preferences.saveAudio
                    Accessible.name: tab.tr(QT_TRANSLATE_NOOP("Localizable", "保存原始录音"))
                    onToggled: Session.preferences.saveAudio = checked
                }
            }
        }

        SettingsSection {
            RowLayout {
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                spacing: 8
                Text {
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "数据位置"))
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textPrimary
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "这台电脑"))
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textSecondary
                }
                SovriButton {
                    objectName: "revealDataFolder"
                    kind: "secondary"
                    text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "在文件管理器中显示"))
                    enabled: revealer.available
                    onClicked: revealer.reveal()
                }
            }
        }

        SettingsSection {
            AbstractButton {
                id: deleteAll
                objectName: "deleteAllHistory"
                Layout.preferredHeight: 30
                hoverEnabled: true
                text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除全部历史和录音…"))
                onClicked: deleteAllConfirmation.open()
                background: Item {}
                contentItem: Text {
                    text: deleteAll.text
                    textFormat: Text.PlainText
                    verticalAlignment: Text.AlignVCenter
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.red
                }
            }
        }
    }

    SettingsConfirmation {
        id: retentionConfirmation
        objectName: "retentionConfirmation"
        title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "更改保存时长"))
        message: tab.pendingRetention === "never"
            ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "新的记录将不再保存；已有记录可在历史页单独删除。"))
            : tab.tr(QT_TRANSLATE_NOOP("Localizable", "超过所选时长的记录会根据本地保留策略清理。"))
        actionText: tab.pendingRetention === "never" ? tab.tr(QT_TRANSLATE_NOOP("Localizable", "关闭保存"))
                                                     : tab.tr(QT_TRANSLATE_NOOP("Localizable", "确认更改"))
        cancelText: tab.tr(QT_TRANSLATE_NOOP("Localizable", "取消"))
        onConfirmed: tab.confirmRetentionChange()
        onCancelled: tab.pendingRetention = ""
    }

    SettingsConfirmation {
        id: deleteAllConfirmation
        objectName: "deleteAllConfirmation"
        title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除全部历史和录音？"))
        message: tab.tr(QT_TRANSLATE_NOOP("Localizable", "这台电脑上的全部历史记录和录音会被永久删除，无法恢复。"))
        actionText: tab.tr(QT_TRANSLATE_NOOP("Localizable", "删除"))
        cancelText: tab.tr(QT_TRANSLATE_NOOP("Localizable", "取消"))
        destructive: true
        onConfirmed: Session.deleteAllHistory()
    }
}
