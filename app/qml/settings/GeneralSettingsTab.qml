import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The first settings tab: dictation languages and microphone, the interface, permissions and
// speech resources. Controls write the session's preferences in place; `changed` tells the host,
// which saves.
Item {
    id: tab
    readonly property string uiLocale: Localization.locale
    signal changed()

    function t(key) { return Localization.text(key, tab.uiLocale) }
    function write(edit) {
        edit(Session.preferences)
        tab.changed()
    }

    readonly property var translationTargets: Session.preferences.translationLanguageIdentifiers
    readonly property var translationOptions: TranslationTargets.options.map(option => ({
        value: option.identifier, text: tab.t(option.title)
    }))

    objectName: "generalSettingsTab"
    implicitWidth: 620
    implicitHeight: 580
    Accessible.role: Accessible.Pane
    Accessible.name: t(QT_TRANSLATE_NOOP("Localizable", "通用"))

    // Shown (the window opened on this tab, or the tab chosen): the microphones and the speech
    // resources read again.
    readonly property bool shown: visible && Window.window !== null && Window.window.visible
    onShownChanged: if (shown) tab.refresh()
    function refresh() {
        Session.refreshAudioInputDevicesFromView()
        Session.refreshSpeechResourceStatusFromView()
    }
    // Back from the desktop's settings: a permission granted there shows without a click.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (Qt.application.state === Qt.ApplicationActive && tab.shown)
                Session.refreshPermissionsFromView(false)
        }
    }

    // The microphones as the picker lists them; rows that change in place count too.
    property int deviceRevision: 0
    Repeater {
        id: devices
        model: Session.audioInputDevices
        delegate: Item {
            required property string uid
            required property string name
            required property bool isDefault
        }
    }
    Connections {
        target: Session.audioInputDevices
        function onDataChanged() { tab.deviceRevision++ }
        function onModelReset() { tab.deviceRevision++ }
        function onRowsInserted() { tab.deviceRevision++ }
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

            SettingsFormSection {
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "听写语言"))
                    SettingsPicker {
                        objectName: "recognitionLanguagePicker"
                        accessibleLabel: parent.parent.label
                        options: [
                            { value: "zh_CN", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "简体中文")) },
                            { value: "zh_TW", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "繁體中文")) },
                            { value: "en_US", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "English (US)")) },
                            { value: "en_GB", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "English (UK)")) },
                            { value: "ja_JP", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "日本語")) }
                        ]
                        value: Session.preferences.recognitionLocaleIdentifier
                        onPicked: value => tab.write(p => p.recognitionLocaleIdentifier = value)
                    }
                }
                Repeater {
                    model: tab.translationTargets.length
                    delegate: SettingsFormRow {
                        id: targetRow
                        required property int index
                        label: index === 0 ? tab.t(QT_TRANSLATE_NOOP("Localizable", "翻译成"))
                                           : Localization.format(QT_TRANSLATE_NOOP("Localizable", "备选 %1"),
                                                                 [Qt.locale(tab.uiLocale).toString(index)], tab.uiLocale)
                        SettingsPicker {
                            objectName: "translationPicker" + targetRow.index
                            accessibleLabel: targetRow.label
                            options: tab.translationOptions
                            value: TranslationTargets.language(tab.translationTargets, targetRow.index)
                            onPicked: value => tab.write(p => p.translationLanguageIdentifiers =
                                                         TranslationTargets.choose(tab.translationTargets, value, targetRow.index))
                        }
                        SovriIconButton {
                            visible: targetRow.index > 0
                            systemName: "minus.circle"
                            help: tab.t(QT_TRANSLATE_NOOP("Localizable", "移除这个语言"))
                            onClicked: tab.write(p => p.translationLanguageIdentifiers =
                                                 TranslationTargets.remove(tab.translationTargets, targetRow.index))
                        }
                    }
                }
                SettingsFormRow {
                    visible: TranslationTargets.canAdd(tab.translationTargets)
                    Layout.preferredHeight: visible ? implicitHeight : 0
                    Button {
                        id: addLanguage
                        objectName: "addTranslationLanguage"
                        flat: true
                        text: tab.t(QT_TRANSLATE_NOOP("Localizable", "添加语言"))
                        Accessible.name: text
                        onClicked: tab.write(p => p.translationLanguageIdentifiers = TranslationTargets.add(tab.translationTargets))
                        contentItem: Row {
                            spacing: 4
                            Image {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 12
                                height: 12
                                sourceSize: Qt.size(12 * Screen.devicePixelRatio, 12 * Screen.devicePixelRatio)
                                source: "image://sovri-glyph/symbols/plus?color=" + encodeURIComponent(SovriTheme.accentText)
                            }
                            Text {
                                text: addLanguage.text
                                textFormat: Text.PlainText
                                font: SovriTheme.bodyFont
                                color: SovriTheme.accentText
                            }
                        }
                        background: Item {}
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "麦克风"))
                    SettingsPicker {
                        id: microphonePicker
                        objectName: "microphonePicker"
                        accessibleLabel: parent.parent.label
                        implicitWidth: 260
                        options: {
                            const list = [{ value: "", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "跟随系统")) }]
                            void tab.deviceRevision
                            for (let i = 0; i < devices.count; ++i) {
                                const device = devices.itemAt(i)
                                if (!device)
                                    continue
                                list.push({ value: device.uid, text: device.isDefault
                                    ? Localization.format(QT_TRANSLATE_NOOP("Localizable", "%1（默认）"), [device.name], tab.uiLocale)
                                    : device.name })
                            }
                            return list
                        }
                        value: Session.preferences.microphoneDeviceUID === null ? "" : Session.preferences.microphoneDeviceUID
                        onPicked: value => tab.write(p => p.microphoneDeviceUID = value === "" ? null : value)
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "录音时降低其他声音"))
                    SettingsSwitch {
                        accessibleLabel: parent.parent.label
                        checked: Session.preferences.muteOtherAudio
                        onToggled: tab.write(p => p.muteOtherAudio = checked)
                    }
                }
            }

            SettingsFormSection {
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "外观"))
                    SettingsPicker {
                        accessibleLabel: parent.parent.label
                        options: [
                            { value: "system", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "跟随系统")) },
                            { value: "light", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "浅色")) },
                            { value: "dark", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "深色")) }
                        ]
                        value: Session.preferences.appearance
                        onPicked: value => tab.write(p => p.appearance = value)
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "界面语言"))
                    SettingsPicker {
                        accessibleLabel: parent.parent.label
                        options: [
                            { value: "system", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "跟随系统")) },
                            { value: "simplifiedChinese", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "简体中文")) },
                            { value: "english", text: tab.t(QT_TRANSLATE_NOOP("Localizable", "English")) }
                        ]
                        value: Session.preferences.appLanguage
                        onPicked: value => tab.write(p => p.appLanguage = value)
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "在任务栏中显示"))
                    SettingsSwitch {
                        accessibleLabel: parent.parent.label
                        checked: Session.preferences.showInDock
                        onToggled: tab.write(p => p.showInDock = checked)
                    }
                }
                SettingsFormRow {
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "登录时启动"))
                    SettingsSwitch {
                        accessibleLabel: parent.parent.label
                        checked: Session.preferences.launchAtLogin
                        onToggled: tab.write(p => p.launchAtLogin = checked)
                    }
                }
            }

            SettingsFormSection {
                Repeater {
                    model: [
                        { title: QT_TRANSLATE_NOOP("Localizable", "麦克风权限"), granted: Session.microphonePermission,
                          anchor: "Privacy_Microphone" },
                        { title: QT_TRANSLATE_NOOP("Localizable", "辅助功能权限"), granted: Session.accessibilityPermission,
                          anchor: "Privacy_Accessibility" }
                    ]
                    delegate: SettingsFormRow {
                        id: permissionRow
                        required property var modelData
                        objectName: "permission-" + modelData.anchor
                        label: tab.t(modelData.title)
                        SovriStatusDot {
                            visible: permissionRow.modelData.granted
                            color: SovriTheme.green
                        }
                        Text {
                            visible: permissionRow.modelData.granted
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "已允许"))
                            textFormat: Text.PlainText
                            font: SovriTheme.bodyFont
                            color: SovriTheme.textSecondary
                        }
                        SovriButton {
                            visible: !permissionRow.modelData.granted
                            kind: "secondary"
                            text: tab.t(QT_TRANSLATE_NOOP("Localizable", "打开系统设置"))
                            Accessible.name: Localization.format(QT_TRANSLATE_NOOP("Localizable", "为%1打开系统设置"),
                                                                 [permissionRow.label], tab.uiLocale)
                            onClicked: SystemSettingsOpener.open(permissionRow.modelData.anchor)
                        }
                    }
                }
                // Global shortcuts under Wayland: the desktop's own mechanism, which asks nothing of
                // the system's settings.
                SettingsFormRow {
                    objectName: "permission-DesktopShortcuts"
                    visible: Session.desktopShortcutMechanism !== ""
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "全局快捷键"))
                    SovriStatusDot {
                        color: SovriTheme.green
                    }
                    Text {
                        text: Session.desktopShortcutMechanism !== "" ? tab.t(Session.desktopShortcutMechanism) : ""
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                    }
                }
                SettingsFormRow {
                    id: speechRow
                    readonly property var status: Session.speechResourceStatus
                    label: tab.t(QT_TRANSLATE_NOOP("Localizable", "语音资源"))
                    SovriStatusDot {
                        visible: speechRow.status.state === "ready" || speechRow.status.state === "failed"
                        color: speechRow.status.state === "ready" ? SovriTheme.green : SovriTheme.orange
                    }
                    BusyIndicator {
                        visible: speechRow.status.state === "available" || speechRow.status.state === "downloading"
                        running: visible
                        implicitWidth: 16
                        implicitHeight: 16
                    }
                    Text {
                        visible: speechRow.status.state !== "failed"
                        text: speechRow.status.state === "ready" ? tab.t(QT_TRANSLATE_NOOP("Localizable", "已准备"))
                            : speechRow.status.state === "unsupported" ? tab.t(QT_TRANSLATE_NOOP("Localizable", "当前不可用"))
                            : tab.t(QT_TRANSLATE_NOOP("Localizable", "正在准备语音资源"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                    }
                    SovriButton {
                        visible: speechRow.status.state === "failed"
                        kind: "secondary"
                        text: tab.t(QT_TRANSLATE_NOOP("Localizable", "重试"))
                        ToolTip.visible: hovered && speechRow.status.message !== ""
                        ToolTip.text: Localization.modelStatus(speechRow.status.message, tab.uiLocale)
                        onClicked: Session.prepareSpeechResourcesFromView()
                    }
                }
                SettingsFormRow {
                    visible: !Session.microphonePermission || !Session.accessibilityPermission
                    Layout.preferredHeight: visible ? implicitHeight : 0
                    Button {
                        objectName: "recheckPermissions"
                        text: tab.t(QT_TRANSLATE_NOOP("Localizable", "重新检查权限"))
                        Accessible.name: text
                        onClicked: Session.refreshPermissionsFromView(true)
                    }
                }
            }
            Item { Layout.fillHeight: true }
        }
    }
}
