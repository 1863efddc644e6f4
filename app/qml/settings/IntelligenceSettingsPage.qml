import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The intelligence tab: the processing mode, the remote provider's form and context, the local
// model card and the learning switch. The form edits a draft that stays in C++ (the key never
// reaches this view); `changed` tells the host that the learning switch wrote a preference.
Item {
    id: tab
    readonly property string uiLocale: Localization.locale
    readonly property alias model: page
    readonly property var draft: page.draft
    readonly property bool busy: draft.isTestingConnection || draft.isPersistingConfiguration || Session.isCaptureInProgress
    signal changed()
    function t(key) { return Localization.text(key, tab.uiLocale) }

    objectName: "intelligenceSettingsPage"
    implicitWidth: 620
    implicitHeight: 580
    Accessible.role: Accessible.Pane
    Accessible.name: t(QT_TRANSLATE_NOOP("Localizable", "智能"))

    IntelligenceSettingsModel {
        id: page
        session: Session
        locale: tab.uiLocale
    }
    Connections {
        target: tab.draft
        function onApiKeyFieldReset() { keyField.clear() }
    }
    // Each opening of the window starts from what is saved, as a page made anew would.
    Connections {
        target: tab.Window.window
        function onVisibleChanged() {
            if (tab.Window.window.visible) {
                page.reload()
                keyField.clear()
            }
        }
    }

    // A fixed height: what does not fit scrolls.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: scroller.width - 40
            height: Math.max(implicitHeight, scroller.height - 40)
            spacing: 16

            RowLayout {
                objectName: "modeCards"
                Layout.fillWidth: true
                // A nested layout fills by default: the room left below goes to the spacer, not the cards.
                Layout.fillHeight: false
                spacing: 10
                Accessible.role: Accessible.Grouping
                Accessible.name: tab.t(QT_TRANSLATE_NOOP("Localizable", "选择智能处理模式"))
                Repeater {
                    model: [
                        { mode: "raw", title: QT_TRANSLATE_NOOP("Localizable", "不用 AI") },
                        { mode: "remote", title: QT_TRANSLATE_NOOP("Localizable", "API") },
                        { mode: "local", title: QT_TRANSLATE_NOOP("Localizable", "本地模型") }
                    ]
                    delegate: AbstractButton {
                        id: modeCard
                        required property var modelData
                        readonly property bool selected: page.shownMode === modelData.mode
                        readonly property string description: modelData.mode === "raw" ? page.rawDescription
                            : modelData.mode === "remote" ? page.remoteDescription : page.localDescription
                        objectName: "modeCard-" + modelData.mode
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredWidth: 1
                        padding: 10
                        text: tab.t(modelData.title)
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.description: description
                        Accessible.checked: selected
                        onClicked: page.selectMode(modelData.mode)
                        background: Rectangle {
                            radius: 10
                            color: modeCard.selected ? SovriTheme.accentTint : SovriTheme.fillSubtle
                            border.color: modeCard.selected ? SovriTheme.accent : SovriTheme.border
                            border.width: modeCard.selected ? 1.5 : 1
                        }
                        contentItem: ColumnLayout {
                            spacing: 4
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    text: modeCard.text
                                    textFormat: Text.PlainText
                                    font: SovriTheme.bodyMediumFont
                                    color: SovriTheme.textPrimary
                                }
                                Item { Layout.fillWidth: true }
                                SovriStatusDot {
                                    visible: page.savedMode === modeCard.modelData.mode
                                    color: SovriTheme.green
                                }
                            }
                            Text {
                                Layout.fillWidth: true
                                Layout.minimumHeight: 2 * fontMetrics.lineSpacing
                                Layout.alignment: Qt.AlignTop
                                text: modeCard.description
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                verticalAlignment: Text.AlignTop
                                font: SovriTheme.captionFont
                                color: SovriTheme.textSecondary
                                FontMetrics { id: fontMetrics; font: SovriTheme.captionFont }
                            }
                            Item { Layout.fillHeight: true }
                        }
                    }
                }
            }

            SettingsFormSection {
                visible: page.shownMode === "remote"
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "服务商"))
                    SettingsPicker {
                        objectName: "providerPicker"
                        accessibleLabel: parent.parent.label
                        options: [
                            { value: "deepSeek", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "DeepSeek")) },
                            { value: "openAI", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "OpenAI")) },
                            { value: "gemini", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "Gemini")) },
                            { value: "custom", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "Custom")) }
                        ]
                        value: tab.draft.provider
                        onPicked: value => tab.draft.pickProvider(value)
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "模型"))
                    SettingsTextField {
                        id: modelField
                        objectName: "modelField"
                        accessibleLabel: parent.parent.label
                        text: tab.draft.modelIdentifier
                        placeholderText: tab.draft.provider === "deepSeek" ? "deepseek-flash"
                            : tab.draft.provider === "openAI" ? tab.t(QT_TRANSLATE_NOOP("Localizable", "例如 gpt-4.1-mini"))
                            : tab.draft.provider === "gemini" ? tab.t(QT_TRANSLATE_NOOP("Localizable", "例如 gemini-2.5-flash"))
                            : tab.t(QT_TRANSLATE_NOOP("Localizable", "输入兼容 Chat Completions 的 Model ID"))
                        onTextEdited: tab.draft.editModelIdentifier(text)
                        onAccepted: saveButton.save()
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "API Key"))
                    SettingsTextField {
                        id: keyField
                        objectName: "apiKeyField"
                        accessibleLabel: parent.parent.label
                        echoMode: TextInput.Password
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                        // The saved key stays in C++; typing replaces it.
                        placeholderText: tab.draft.hasAPIKey && Session.hasSavedAPIKey && text === "" ? "••••"
                            : tab.t(QT_TRANSLATE_NOOP("Localizable", "输入 API Key"))
                        onTextEdited: tab.draft.editAPIKey(text)
                        onAccepted: saveButton.save()
                    }
                }
                SettingsFormRow {
                    visible: tab.draft.provider === "custom"
                    Layout.preferredHeight: visible ? implicitHeight : 0
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "地址"))
                    SettingsTextField {
                        objectName: "baseURLField"
                        accessibleLabel: parent.parent.label
                        text: tab.draft.baseURL
                        placeholderText: "https://api.example.com/v1"
                        onTextEdited: tab.draft.editBaseURL(text)
                        onAccepted: saveButton.save()
                    }
                }
                Item {
                    Layout.fillWidth: true
                    implicitHeight: Math.max(actions.implicitHeight, status.implicitHeight) + 16
                    RowLayout {
                        id: status
                        objectName: "providerStatus"
                        readonly property var outcome: tab.draft.connectionOutcome
                        readonly property string kind: tab.draft.validationMessage !== null ? "validation"
                            : outcome !== null ? "outcome" : tab.draft.inlineMessage !== null ? "inline" : ""
                        readonly property string message: kind === "validation" ? tab.t(tab.draft.validationMessage)
                            : kind === "outcome" ? tab.t(outcome.message)
                            : kind === "inline" ? tab.t(tab.draft.inlineMessage) : ""
                        anchors.left: parent.left
                        anchors.right: actions.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 6
                        visible: kind !== ""
                        Accessible.role: Accessible.StaticText
                        Accessible.name: kind === "validation"
                            ? Localization.format(QT_TRANSLATE_NOOP("Localizable", "配置提示：%1"), [message], tab.uiLocale)
                            : statusText.text
                        SovriStatusDot {
                            color: status.kind === "validation" ? SovriTheme.orange
                                : status.kind === "outcome" ? (status.outcome.succeeded ? SovriTheme.green : SovriTheme.red)
                                : SovriTheme.accent
                        }
                        Text {
                            id: statusText
                            objectName: "providerStatusText"
                            Layout.fillWidth: true
                            text: status.message + (status.kind === "outcome" && status.outcome.latencyMilliseconds !== null
                                                    ? "  " + status.outcome.latencyMilliseconds + " ms" : "")
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            font: SovriTheme.captionFont
                            color: SovriTheme.textSecondary
                        }
                    }
                    Row {
                        id: actions
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        SovriButton {
                            objectName: "clearKeyButton"
                            visible: Session.hasSavedAPIKey
                            kind: "destructive"
                            enabled: !tab.busy
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "清除 Key"))
                            onClicked: clearKeyConfirmation.open()
                        }
                        SovriButton {
                            objectName: "testConnectionButton"
                            kind: "secondary"
                            enabled: !tab.busy && tab.draft.isValid
                            text: tab.draft.isTestingConnection ? tab.t(QT_TRANSLATE_NOOP("Localizable", "正在测试"))
                                                                : tab.t(QT_TRANSLATE_NOOP("Localizable", "测试连接"))
                            onClicked: tab.draft.runConnectionTest()
                        }
                        SovriButton {
                            id: saveButton
                            objectName: "saveProviderButton"
                            kind: "primary"
                            enabled: !tab.busy && tab.draft.isValid
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "保存"))
                            function save() { if (enabled) tab.draft.save() }
                            onClicked: save()
                        }
                    }
                }
            }

            SettingsFormSection {
                visible: page.shownMode === "remote"
                title: tab.t(QT_TRANSLATE_NOOP("Localizable", "发送给 AI 的上下文"))
                Repeater {
                    model: [
                        { field: "application", title: QT_TRANSLATE_NOOP("Localizable", "应用名") },
                        { field: "windowTitle", title: QT_TRANSLATE_NOOP("Localizable", "窗口标题") },
                        { field: "nearbyText", title: QT_TRANSLATE_NOOP("Localizable", "光标附近文字") },
                        { field: "selectedText", title: QT_TRANSLATE_NOOP("Localizable", "选中文字") },
                        { field: "dictionary", title: QT_TRANSLATE_NOOP("Localizable", "词典") },
                        { field: "tone", title: QT_TRANSLATE_NOOP("Localizable", "应用语气") }
                    ]
                    delegate: SettingsFormRow {
                        id: sharingRow
                        required property var modelData
                        label: tab.t(modelData.title)
                        SettingsSwitch {
                            accessibleLabel: sharingRow.label
                            checked: tab.draft["shares" + sharingRow.modelData.field.charAt(0).toUpperCase()
                                               + sharingRow.modelData.field.slice(1)]
                            onToggled: tab.draft.editSharing(sharingRow.modelData.field, checked)
                        }
                    }
                }
            }

            SettingsFormSection {
                visible: page.shownMode === "local"
                LocalModelCard {
                    page: page
                    stopConfirmation: stopConfirmation
                }
            }

            SettingsFormSection {
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "修正后自动学词"))
                    SettingsSwitch {
                        accessibleLabel: parent.parent.label
                        enabled: page.savedMode !== "raw"
                        checked: Session.preferences.automaticDictionaryLearningEnabled
                        onToggled: {
                            Session.preferences.automaticDictionaryLearningEnabled = checked
                            tab.changed()
                        }
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }

    SettingsConfirmation {
        id: clearKeyConfirmation
        objectName: "clearKeyConfirmation"
        title: tab.t(QT_TRANSLATE_NOOP("Localizable", "清除已保存的 API Key？"))
        message: tab.t(QT_TRANSLATE_NOOP("Localizable", "清除后，API 模型需要重新填写并保存 Key 才能启用。"))
        destructive: true
        actionText: tab.t(QT_TRANSLATE_NOOP("Localizable", "清除 API Key"))
        cancelText: tab.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
        onConfirmed: tab.draft.clearSavedAPIKey()
    }
    SettingsConfirmation {
        id: stopConfirmation
        objectName: "stopDownloadConfirmation"
        title: tab.t(QT_TRANSLATE_NOOP("Localizable", "停止本地模型下载？"))
        message: tab.t(QT_TRANSLATE_NOOP("Localizable", "已完成的模型文件会继续保留，未完成文件和下载断点将被删除。"))
        destructive: true
        actionText: tab.t(QT_TRANSLATE_NOOP("Localizable", "停止并删除断点"))
        cancelText: tab.t(QT_TRANSLATE_NOOP("Localizable", "继续保留"))
        onConfirmed: Session.stopLocalModelDownload()
    }
}
