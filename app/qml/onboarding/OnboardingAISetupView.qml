import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The guide's AI step: how fit this computer is for local AI, the three routes, and the chosen
// route's panel (the local model card or the remote provider form). The route applies to the
// session as soon as the step shows; the form's key stays in C++ and the field is emptied once
// the key is stored.
Item {
    id: view

    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property var draft: setup.draft
    function t(key) { return Localization.text(key, view.uiLocale) }
    function symbol(name, tint) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(tint)
    }

    objectName: "onboardingAISetupView"
    implicitWidth: 600
    implicitHeight: column.implicitHeight

    OnboardingAISetupModel {
        id: setup
        session: Session
        locale: view.uiLocale
    }
    Component.onCompleted: setup.applyRoute()
    Connections {
        target: view.draft
        function onApiKeyFieldReset() { keyField.clear() }
    }

    component Card: Rectangle {
        default property alias content: body.data
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 28
        radius: 12
        color: SovriTheme.fillSubtle
        border.width: 1
        border.color: SovriTheme.border
        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 14
            spacing: 13
        }
    }
    component NoteText: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: SovriTheme.captionFont
        color: SovriTheme.textSecondary
    }
    component FormLabel: Text {
        Layout.preferredWidth: 68
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.textSecondary
    }
    component SymbolImage: Image {
        property string name
        property color tint
        property real size: 14
        Layout.preferredWidth: size
        Layout.preferredHeight: size
        sourceSize: Qt.size(size * Screen.devicePixelRatio, size * Screen.devicePixelRatio)
        source: view.symbol(name, tint)
        Accessible.ignored: true
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        spacing: 14

        Card {
            id: readiness
            objectName: "readinessCard"
            readonly property bool checking: setup.readinessKind === "checking"
            Accessible.role: Accessible.StaticText
            Accessible.name: [setup.readinessTitle, setup.deviceSummary, setup.readinessDetail]
                .filter(part => part !== "").join(" ")
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Item {
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 18
                    Layout.alignment: Qt.AlignTop
                    Image {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        sourceSize: Qt.size(16 * Screen.devicePixelRatio, 16 * Screen.devicePixelRatio)
                        source: view.symbol(({ checking: "ellipsis.circle", localRecommended: "checkmark.circle.fill",
                                               remoteRecommended: "speedometer",
                                               localUnavailable: "exclamationmark.triangle.fill" })[setup.readinessKind],
                                            setup.readinessKind === "checking" ? SovriTheme.textSecondary
                                            : setup.readinessKind === "localRecommended" ? SovriTheme.green
                                            : SovriTheme.orange)
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        objectName: "readinessTitle"
                        Layout.fillWidth: true
                        text: setup.readinessTitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: SovriTheme.bodyMediumFont
                        color: SovriTheme.textPrimary
                    }
                    RowLayout {
                        objectName: "readinessIndicator"
                        visible: readiness.checking
                        spacing: 8
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: checkingText.text
                        ProgressBar {
                            Layout.preferredWidth: 96
                            Layout.preferredHeight: 6
                            indeterminate: readiness.checking
                            palette.highlight: SovriTheme.accent
                            palette.base: SovriTheme.fillInactive
                            palette.button: SovriTheme.fillInactive
                            palette.mid: SovriTheme.border
                            palette.dark: SovriTheme.borderStrong
                            Accessible.ignored: true
                        }
                        NoteText {
                            id: checkingText
                            text: view.t(QT_TRANSLATE_NOOP("Localizable", "正在检测这台电脑…"))
                        }
                    }
                    NoteText {
                        objectName: "deviceSummary"
                        visible: !readiness.checking
                        text: setup.deviceSummary
                    }
                    NoteText {
                        objectName: "readinessDetail"
                        visible: !readiness.checking
                        text: setup.readinessDetail
                    }
                }
            }
        }

        RowLayout {
            objectName: "routeCards"
            Layout.fillWidth: true
            spacing: 8
            Accessible.role: Accessible.Grouping
            Accessible.name: view.t(QT_TRANSLATE_NOOP("Localizable", "选择 AI 能力"))
            Repeater {
                model: [
                    { route: "apple", title: QT_TRANSLATE_NOOP("Localizable", "本机听写"),
                      caption: view.t(QT_TRANSLATE_NOOP("Localizable", "默认 · 立即开始")) },
                    { route: "remote", title: QT_TRANSLATE_NOOP("Localizable", "远端 AI"),
                      caption: view.t(QT_TRANSLATE_NOOP("Localizable", "快速启用 · 使用自己的 Key")) },
                    { route: "local", title: QT_TRANSLATE_NOOP("Localizable", "本地 AI"),
                      caption: setup.localRouteCaption }
                ]
                delegate: SovriPressButton {
                    id: routeCard
                    required property var modelData
                    readonly property bool selected: setup.selectedRoute === modelData.route
                    objectName: "routeCard-" + modelData.route
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.preferredWidth: 1
                    reduceMotion: App.accessibility.reduceMotion
                    enabled: modelData.route !== "local" || setup.localRouteEnabled
                    text: view.t(modelData.title)
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.description: selected ? view.t(QT_TRANSLATE_NOOP("Localizable", "已选择"))
                                                     : view.t(QT_TRANSLATE_NOOP("Localizable", "未选择"))
                    Accessible.checkable: true
                    Accessible.checked: selected
                    onClicked: setup.selectRoute(modelData.route)
                    contentItem: Rectangle {
                        implicitWidth: routeText.implicitWidth + 24
                        implicitHeight: Math.max(68, routeText.implicitHeight + 24)
                        radius: 10
                        color: routeCard.selected ? SovriTheme.accentTint : SovriTheme.fillSubtle
                        border.width: 1
                        border.color: routeCard.selected ? SovriTheme.accent : "transparent"
                        ColumnLayout {
                            id: routeText
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 12
                            spacing: 4
                            Text {
                                Layout.fillWidth: true
                                text: routeCard.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.family: SovriTheme.fontFamily
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                                color: SovriTheme.textPrimary
                            }
                            Text {
                                Layout.fillWidth: true
                                text: routeCard.modelData.caption
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                font: SovriTheme.footnoteFont
                                color: SovriTheme.textSecondary
                            }
                        }
                    }
                }
            }
        }

        Card {
            objectName: "applePanel"
            visible: setup.selectedRoute === "apple"
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 2
                    name: "checkmark.circle.fill"
                    tint: SovriTheme.green
                }
                Text {
                    Layout.fillWidth: true
                    text: view.t(QT_TRANSLATE_NOOP("Localizable",
                        "本机语音识别会完成实时转写和文字写入，并使用个人词典提升专名识别。AI 高级能力可随时从设置启用。"))
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textSecondary
                }
            }
        }

        Card {
            objectName: "remotePanel"
            visible: setup.selectedRoute === "remote"

            GridLayout {
                Layout.fillWidth: true
                columns: 2
                columnSpacing: 14
                rowSpacing: 10
                FormLabel { text: "Provider" }
                SettingsPicker {
                    objectName: "providerPicker"
                    Layout.fillWidth: true
                    accessibleLabel: "Provider"
                    options: [
                        { value: "deepSeek", text: "DeepSeek" },
                        { value: "openAI", text: "OpenAI" },
                        { value: "gemini", text: "Gemini" },
                        { value: "custom", text: "Custom" }
                    ]
                    value: view.draft.provider
                    onPicked: value => view.draft.pickProvider(value)
                }

                FormLabel { text: "Model ID" }
                SettingsTextField {
                    objectName: "modelField"
                    Layout.fillWidth: true
                    horizontalAlignment: TextInput.AlignLeft
                    accessibleLabel: "Model ID"
                    text: view.draft.modelIdentifier
                    placeholderText: view.draft.provider === "deepSeek" ? "deepseek-flash"
                        : view.draft.provider === "openAI" ? view.t(QT_TRANSLATE_NOOP("Localizable", "例如 gpt-4.1-mini"))
                        : view.draft.provider === "gemini" ? view.t(QT_TRANSLATE_NOOP("Localizable", "例如 gemini-2.5-flash"))
                        : view.t(QT_TRANSLATE_NOOP("Localizable", "输入兼容 Chat Completions 的 Model ID"))
                    onTextEdited: view.draft.editModelIdentifier(text)
                }

                FormLabel { text: "API URL" }
                SettingsTextField {
                    objectName: "baseURLField"
                    Layout.fillWidth: true
                    horizontalAlignment: TextInput.AlignLeft
                    accessibleLabel: "API URL"
                    enabled: view.draft.provider === "custom"
                    text: view.draft.baseURL
                    placeholderText: "https://api.example.com/v1"
                    onTextEdited: view.draft.editBaseURL(text)
                }

                FormLabel { text: "API Key" }
                SettingsTextField {
                    id: keyField
                    objectName: "apiKeyField"
                    Layout.fillWidth: true
                    horizontalAlignment: TextInput.AlignLeft
                    accessibleLabel: "API Key"
                    echoMode: TextInput.Password
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
                    // A key the draft holds stays in C++; typing replaces it.
                    placeholderText: view.draft.hasAPIKey && text === "" ? "••••"
                        : view.t(QT_TRANSLATE_NOOP("Localizable", "输入 API Key"))
                    onTextEdited: view.draft.editAPIKey(text)
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                AbstractButton {
                    id: contextToggle
                    objectName: "contextDisclosure"
                    property bool expanded: false
                    checkable: true
                    checked: expanded
                    onToggled: expanded = checked
                    text: view.t(QT_TRANSLATE_NOOP("Localizable", "选择发送给 API 的上下文"))
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.checkable: true
                    Accessible.checked: expanded
                    contentItem: RowLayout {
                        spacing: 4
                        SymbolImage {
                            size: 10
                            name: "chevron.right"
                            tint: SovriTheme.accentText
                            rotation: contextToggle.expanded ? 90 : 0
                        }
                        Text {
                            text: contextToggle.text
                            textFormat: Text.PlainText
                            font: SovriTheme.captionFont
                            color: SovriTheme.accentText
                        }
                    }
                }
                GridLayout {
                    objectName: "contextSwitches"
                    visible: contextToggle.expanded
                    Layout.topMargin: 8
                    columns: 2
                    columnSpacing: 18
                    rowSpacing: 8
                    Repeater {
                        model: [
                            { field: "application", title: QT_TRANSLATE_NOOP("Localizable", "应用名称") },
                            { field: "windowTitle", title: QT_TRANSLATE_NOOP("Localizable", "窗口标题") },
                            { field: "nearbyText", title: QT_TRANSLATE_NOOP("Localizable", "光标附近文字") },
                            { field: "selectedText", title: QT_TRANSLATE_NOOP("Localizable", "选中文字") },
                            { field: "dictionary", title: QT_TRANSLATE_NOOP("Localizable", "个人词典") },
                            { field: "tone", title: QT_TRANSLATE_NOOP("Localizable", "应用语气") }
                        ]
                        delegate: CheckBox {
                            required property var modelData
                            objectName: "share-" + modelData.field
                            text: view.t(modelData.title)
                            font: SovriTheme.captionFont
                            checked: view.draft["shares" + modelData.field.charAt(0).toUpperCase() + modelData.field.slice(1)]
                            onToggled: view.draft.editSharing(modelData.field, checked)
                        }
                    }
                }
            }

            RowLayout {
                objectName: "formMessage"
                Layout.fillWidth: true
                visible: setup.formMessageKind !== ""
                spacing: 6
                Accessible.role: Accessible.StaticText
                Accessible.name: formMessageText.text
                SymbolImage {
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 1
                    size: 13
                    name: setup.formMessageKind === "success" ? "checkmark.circle.fill"
                        : setup.formMessageKind === "failure" ? "xmark.circle.fill" : "info.circle"
                    tint: setup.formMessageKind === "success" ? SovriTheme.green
                        : setup.formMessageKind === "failure" ? SovriTheme.red : SovriTheme.textSecondary
                }
                NoteText {
                    id: formMessageText
                    objectName: "formMessageText"
                    text: setup.formMessage
                    color: setup.formMessageKind === "validation" ? SovriTheme.textSecondary : SovriTheme.textPrimary
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                NoteText {
                    objectName: "keyringCaption"
                    text: view.t(QT_TRANSLATE_NOOP("Localizable", "连接测试只发送固定合成文字。"))
                          + (view.uiLocale === "en" ? " " : "")
                          + view.t(QT_TRANSLATE_NOOP("Localizable", "API Key 保存在这台电脑的系统密钥环中。"))
                }
                SovriButton {
                    objectName: "testConnectionButton"
                    kind: "secondary"
                    enabled: setup.canTestConnection
                    text: view.draft.isTestingConnection ? view.t(QT_TRANSLATE_NOOP("Localizable", "正在测试"))
                                                         : view.t(QT_TRANSLATE_NOOP("Localizable", "测试连接"))
                    onClicked: setup.testConnection()
                }
                SovriButton {
                    objectName: "saveProviderButton"
                    kind: "primary"
                    enabled: setup.canSaveProvider
                    text: setup.isSavingProvider ? view.t(QT_TRANSLATE_NOOP("Localizable", "正在保存"))
                                                 : view.t(QT_TRANSLATE_NOOP("Localizable", "保存并启用"))
                    onClicked: setup.saveProvider()
                }
            }
        }

        Card {
            objectName: "localPanel"
            visible: setup.selectedRoute === "local"

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        text: "Qwen3.5 4B"
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyMediumFont
                        color: SovriTheme.textPrimary
                    }
                    NoteText {
                        objectName: "modelStatusText"
                        text: setup.modelStatusText
                    }
                }
                SovriButton {
                    objectName: "localModelActionButton"
                    kind: setup.localModelActionKind
                    enabled: setup.localModelActionEnabled
                    text: setup.localModelActionTitle
                    onClicked: setup.performLocalModelAction()
                }
                SovriButton {
                    objectName: "stopModelButton"
                    visible: setup.showsStop
                    kind: "destructive"
                    text: view.t(QT_TRANSLATE_NOOP("Localizable", "停止"))
                    onClicked: stopConfirmation.open()
                }
            }
            ColumnLayout {
                visible: setup.showsDownloadProgress
                Layout.fillWidth: true
                spacing: 6
                ProgressBar {
                    objectName: "downloadProgress"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: setup.downloadProgress
                    palette.highlight: SovriTheme.accent
                    palette.base: SovriTheme.fillInactive
                    palette.button: SovriTheme.fillInactive
                    palette.mid: SovriTheme.border
                    palette.dark: SovriTheme.borderStrong
                    Accessible.name: view.t(QT_TRANSLATE_NOOP("Localizable", "本地模型下载进度"))
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Text {
                        objectName: "downloadProgressText"
                        Layout.alignment: Qt.AlignTop
                        text: setup.downloadProgressText
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textSecondary
                    }
                    NoteText {
                        horizontalAlignment: Text.AlignRight
                        text: view.t(QT_TRANSLATE_NOOP("Localizable", "可关闭此页面，Sovri 运行期间会继续下载"))
                    }
                }
            }
            NoteText {
                text: view.t(QT_TRANSLATE_NOOP("Localizable",
                    "下载期间可以继续使用本机听写。模型就绪后可使用 AI 润色、翻译、自动词典和应用语气。"))
            }
        }
    }

    SettingsConfirmation {
        id: stopConfirmation
        objectName: "stopDownloadConfirmation"
        title: view.t(QT_TRANSLATE_NOOP("Localizable", "停止本地模型下载？"))
        message: view.t(QT_TRANSLATE_NOOP("Localizable", "已完成的模型文件会继续保留，未完成文件和下载断点将被删除。"))
        destructive: true
        actionText: view.t(QT_TRANSLATE_NOOP("Localizable", "停止并删除断点"))
        cancelText: view.t(QT_TRANSLATE_NOOP("Localizable", "保留下载"))
        onConfirmed: Session.stopLocalModelDownload()
    }
}
