import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The speech step: the two permissions, the speech resources, the microphone and its level test.
// Everything shown is the session's; the actions are the controller's.
ColumnLayout {
    id: page
    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property var resource: Session.speechResourceStatus
    readonly property bool testRunning: Session.isOnboardingMicrophoneTestRunning
    readonly property bool testPassed: Session.onboardingMicrophoneTestPassed

    function t(key) { return Localization.text(key, uiLocale) }
    function symbol(name, color) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(color)
    }

    spacing: 12

    // One card row: icon, title over a status line, and the row's controls.
    component CardRow: Rectangle {
        id: row
        property string title
        property bool ready: false
        property string status
        property var icon: ({ kind: "glyph", name: "dictate" })
        default property alias accessory: accessoryRow.data

        Layout.fillWidth: true
        implicitHeight: Math.max(56, content.implicitHeight + 16)
        radius: 8
        color: SovriTheme.fillSubtle
        OnboardingCardBorder { anchors.fill: parent; cornerRadius: 8 }

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            spacing: 12
            Item {
                implicitWidth: 24
                implicitHeight: 16
                Accessible.ignored: true
                OnboardingIconView {
                    anchors.centerIn: parent
                    icon: row.icon
                    size: 16
                    color: SovriTheme.textSecondary
                }
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    text: row.title
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                }
                RowLayout {
                    spacing: 6
                    Layout.fillWidth: true
                    SovriStatusDot { visible: row.ready; color: SovriTheme.green }
                    Text {
                        text: row.status
                        textFormat: Text.PlainText
                        font: SovriTheme.captionFont
                        color: SovriTheme.textSecondary
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
            }
            RowLayout {
                id: accessoryRow
                spacing: 8
            }
        }
    }

    Repeater {
        model: [
            { permission: "microphone", title: QT_TRANSLATE_NOOP("Localizable", "麦克风"), icon: { kind: "glyph", name: "mic" } },
            { permission: "accessibility", title: QT_TRANSLATE_NOOP("Localizable", "辅助功能"),
              icon: { kind: "system", name: "accessibility" } }
        ]
        delegate: CardRow {
            id: permissionRow
            required property var modelData
            readonly property bool granted: modelData.permission === "microphone" ? Session.microphonePermission
                                                                                   : Session.accessibilityPermission
            objectName: "permission-" + modelData.permission
            title: page.t(modelData.title)
            icon: modelData.icon
            ready: granted
            status: granted ? page.t(QT_TRANSLATE_NOOP("Localizable", "已就绪"))
                            : page.t(QT_TRANSLATE_NOOP("Localizable", "等待授权"))
            Image {
                visible: permissionRow.granted
                source: page.symbol("checkmark.circle.fill", SovriTheme.green)
                sourceSize: Qt.size(16, 16)
                Accessible.ignored: true
            }
            SovriButton {
                objectName: "requestPermissions"
                visible: !permissionRow.granted
                kind: "primary"
                text: page.t(QT_TRANSLATE_NOOP("Localizable", "授权"))
                Accessible.name: text + " " + permissionRow.title
                onClicked: if (page.controller) page.controller.requestPermissions()
            }
            SovriButton {
                objectName: "openPrivacySettings"
                visible: !permissionRow.granted
                kind: "secondary"
                text: page.t(QT_TRANSLATE_NOOP("Localizable", "系统设置"))
                Accessible.name: text + " " + permissionRow.title
                onClicked: if (page.controller) page.controller.openPrivacySettings(permissionRow.modelData.permission)
            }
        }
    }

    CardRow {
        objectName: "speechResources"
        title: page.t(QT_TRANSLATE_NOOP("Localizable", "本机听写资源"))
        icon: ({ kind: "glyph", name: "dictate" })
        ready: page.resource.state === "ready"
        status: page.resource.message !== "" ? Localization.modelStatus(page.resource.message, page.uiLocale)
                                             : page.t(QT_TRANSLATE_NOOP("Localizable", "等待检查"))
        SovriButton {
            objectName: "retrySpeechResources"
            visible: page.resource.state === "failed"
            kind: "secondary"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "重试"))
            onClicked: if (page.controller) page.controller.retrySpeechResources()
        }
        BusyIndicator {
            visible: page.resource.state === "available" || page.resource.state === "downloading"
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "正在准备语音资源"))
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Text {
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "输入设备"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        SettingsPicker {
            objectName: "microphonePicker"
            Layout.fillWidth: true
            enabled: !page.testRunning
            accessibleLabel: page.t(QT_TRANSLATE_NOOP("Localizable", "输入设备"))
            options: {
                const choices = page.controller ? page.controller.microphoneChoices : []
                return choices.map(choice => ({
                    value: choice.value,
                    text: choice.value === "" ? page.t(choice.text) : choice.text
                }))
            }
            value: page.controller ? page.controller.microphoneSelection : ""
            onPicked: value => { if (page.controller) page.controller.microphoneSelection = value }
        }
    }

    WaveLevelMeter {
        Layout.fillWidth: true
        level: Session.onboardingMicrophoneLevel
        passLevel: Session.microphoneTestPassLevel
        reduceMotion: page.controller ? page.controller.reduceMotion : false
        isRunning: page.testRunning
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Image {
            source: page.testPassed ? page.symbol("checkmark.circle.fill", SovriTheme.green)
                                    : "image://sovri-glyph/glyph-mic?color=" + encodeURIComponent(SovriTheme.textSecondary)
            sourceSize: Qt.size(14, 14)
            Accessible.ignored: true
        }
        Text {
            objectName: "microphoneTestStatus"
            Layout.fillWidth: true
            text: page.testPassed ? page.t(QT_TRANSLATE_NOOP("Localizable", "检测到清晰的麦克风输入"))
                : page.testRunning ? page.t(QT_TRANSLATE_NOOP("Localizable", "请对着麦克风说一句话"))
                : page.t(QT_TRANSLATE_NOOP("Localizable", "运行一次麦克风测试"))
            textFormat: Text.PlainText
            font: SovriTheme.captionFont
            color: page.testPassed ? SovriTheme.green : SovriTheme.textSecondary
            wrapMode: Text.Wrap
        }
        SovriButton {
            objectName: "toggleMicrophoneTest"
            kind: page.testPassed ? "secondary" : "primary"
            enabled: Session.microphonePermission
            text: page.controller ? page.t(page.controller.microphoneTestButtonTitle) : ""
            onClicked: if (page.controller) page.controller.toggleMicrophoneTest()
        }
    }

    // The frame gives the page a minimum height; what is left stays below the content.
    Item { Layout.fillHeight: true }
}
