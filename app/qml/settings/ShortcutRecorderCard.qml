import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit
import "SettingsText.js" as SettingsText

// Records one global shortcut: the trigger style, the detection switch, the live key cap with its
// status and a footer with the refusal or a hint. It starts recording over `shortcut` (a draft
// map, or null) without announcing it; every newly validated draft goes out through
// shortcutEdited, a changed trigger style through activationEdited. While it records, the keys
// of its window are its own: Tab and Return are recorded, and Escape calls escapePressed.
ColumnLayout {
    id: card

    property var shortcut: null
    property string activation: "hold"
    property bool reduceMotion: App.accessibility ? App.accessibility.reduceMotion : false
    readonly property string uiLocale: Localization.locale
    readonly property alias recorder: recorder

    signal shortcutEdited(var shortcut)
    signal activationEdited(string activation)
    signal escapePressed()

    function tr(key) { return Localization.text(key, card.uiLocale) }

    readonly property string statusText: recorder.isPressed
        ? SettingsText.fill(tr(QT_TRANSLATE_NOOP("Localizable", "已检测到 %1 按下")),
                            [recorder.liveName !== "" ? recorder.liveName : tr(QT_TRANSLATE_NOOP("Localizable", "按键"))])
        : recorder.validatedShortcut !== undefined && recorder.validatedShortcut !== null
            ? SettingsText.fill(recorder.isRecording ? tr(QT_TRANSLATE_NOOP("Localizable", "已识别 %1，可以继续测试"))
                                                     : tr(QT_TRANSLATE_NOOP("Localizable", "当前快捷键为 %1")),
                                [recorder.validatedShortcut.displayName])
            : recorder.isRecording ? tr(QT_TRANSLATE_NOOP("Localizable", "正在等待按键"))
                                   : tr(QT_TRANSLATE_NOOP("Localizable", "点击开始检测"))
    readonly property color statusColor: recorder.isPressed ? SovriTheme.accentText
        : recorder.validatedShortcut ? SovriTheme.green : SovriTheme.textSecondary
    readonly property string footerHint: !recorder.isRecording
        ? QT_TRANSLATE_NOOP("Localizable", "开始检测后会即时显示按下与松开；当前 Tab 和 Return 用于标准键盘导航。")
        : recorder.validatedIsModifierOnly
            ? QT_TRANSLATE_NOOP("Localizable", "单独使用系统修饰键时会短暂确认按键意图，常用系统组合键仍可正常使用。")
            : QT_TRANSLATE_NOOP("Localizable", "检测期间麦克风保持关闭。支持 Ctrl、Alt、Shift、Super、单键与组合键。")
    readonly property string accessibilitySummary: SettingsText.fill(
        tr(QT_TRANSLATE_NOOP("Localizable", "快捷键状态：%1，%2，%3")),
        [recorder.displayedName !== "" ? recorder.displayedName : tr(QT_TRANSLATE_NOOP("Localizable", "尚未选择")),
         recorder.isPressed ? tr(QT_TRANSLATE_NOOP("Localizable", "当前按下"))
             : recorder.isRecording ? tr(QT_TRANSLATE_NOOP("Localizable", "正在检测"))
                                    : tr(QT_TRANSLATE_NOOP("Localizable", "检测已暂停")),
         card.activation === "hold" ? tr(QT_TRANSLATE_NOOP("Localizable", "按住说话"))
                                    : tr(QT_TRANSLATE_NOOP("Localizable", "按一下开关"))])

    spacing: 14

    onShortcutChanged: recorder.syncValidatedShortcut(card.shortcut)
    Component.onCompleted: {
        recorder.syncValidatedShortcut(card.shortcut)
        capture.forceActiveFocus()
    }
    Component.onDestruction: recorder.stopSilently()

    ShortcutRecorderController {
        id: recorder
        objectName: "shortcutRecorder"
        captureItem: capture
        locale: card.uiLocale
        onShortcutRecorded: function (shortcut) { card.shortcutEdited(shortcut) }
        onEscapePressed: card.escapePressed()
        onAnnounced: function (text) { announcement.announce(text) }
        onIsRecordingChanged: if (isRecording) capture.forceActiveFocus()
    }

    // 1. Trigger style.
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            text: card.tr(QT_TRANSLATE_NOOP("Localizable", "触发方式"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Item { Layout.fillWidth: true }
        Rectangle {
            objectName: "triggerStyle"
            Accessible.role: Accessible.Grouping
            Accessible.name: card.tr(QT_TRANSLATE_NOOP("Localizable", "触发方式"))
            Accessible.description: card.tr(QT_TRANSLATE_NOOP("Localizable", "选择松开后完成，或再次按下后完成"))
            implicitWidth: segments.implicitWidth + 4
            implicitHeight: 28
            radius: 7
            color: SovriTheme.controlFill
            Row {
                id: segments
                anchors.centerIn: parent
                Repeater {
                    model: [
                        { value: "hold", title: QT_TRANSLATE_NOOP("Localizable", "按住说话") },
                        { value: "toggle", title: QT_TRANSLATE_NOOP("Localizable", "按一下开关") }
                    ]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        readonly property bool chosen: (card.activation === "hold") === (modelData.value === "hold")
                        objectName: "activation-" + modelData.value
                        width: segmentLabel.implicitWidth + 24
                        height: 24
                        checkable: true
                        checked: chosen
                        text: card.tr(modelData.title)
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: text
                        // Pressed by an assistive technology, the segment gets no click of its own.
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: if (!chosen) card.activationEdited(modelData.value)
                        background: Rectangle {
                            radius: 6
                            color: segment.chosen ? SovriTheme.cardBackground : "transparent"
                            border.width: segment.chosen ? 1 : 0
                            border.color: SovriTheme.border
                        }
                        contentItem: Text {
                            id: segmentLabel
                            text: segment.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: SovriTheme.bodyMediumFont
                            color: SovriTheme.textPrimary
                        }
                    }
                }
            }
        }
    }

    // 2. Detection.
    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Rectangle {
            width: 8
            height: 8
            radius: 4
            color: recorder.isRecording ? SovriTheme.accent : SovriTheme.textTertiary
        }
        Text {
            objectName: "detectionState"
            text: recorder.isRecording ? card.tr(QT_TRANSLATE_NOOP("Localizable", "按键检测中"))
                                       : card.tr(QT_TRANSLATE_NOOP("Localizable", "按键检测已暂停"))
            textFormat: Text.PlainText
            font.family: SovriTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Medium
            color: recorder.isRecording ? SovriTheme.accentText : SovriTheme.textSecondary
        }
        Item { Layout.fillWidth: true }
        SovriButton {
            objectName: "detectionButton"
            kind: "secondary"
            compact: true
            focusPolicy: Qt.StrongFocus
            text: recorder.isRecording ? card.tr(QT_TRANSLATE_NOOP("Localizable", "停止检测"))
                                       : card.tr(QT_TRANSLATE_NOOP("Localizable", "开始检测"))
            Accessible.description: recorder.isRecording
                ? card.tr(QT_TRANSLATE_NOOP("Localizable", "恢复 Tab 和 Return 的标准键盘导航"))
                : card.tr(QT_TRANSLATE_NOOP("Localizable", "开始读取按键，麦克风保持关闭"))
            onClicked: recorder.setRecording(!recorder.isRecording, true)
        }
    }

    // 3. The key cap.
    Rectangle {
        id: keycapArea
        objectName: "keycapArea"
        Layout.fillWidth: true
        Layout.preferredHeight: 112
        radius: 16
        color: recorder.isPressed ? Qt.rgba(SovriTheme.accent.r, SovriTheme.accent.g, SovriTheme.accent.b, 0.14)
                                  : SovriTheme.fillSubtle
        border.width: recorder.isPressed ? 2 : 1
        border.color: recorder.isPressed ? SovriTheme.accent : SovriTheme.borderStrong
        Accessible.role: Accessible.StaticText
        Accessible.name: card.tr(QT_TRANSLATE_NOOP("Localizable", "快捷键录制"))
        Accessible.description: card.accessibilitySummary

        Column {
            anchors.centerIn: parent
            spacing: 10
            ShortcutLiveKeycap {
                objectName: "liveKeycap"
                anchors.horizontalCenter: parent.horizontalCenter
                title: recorder.displayedName !== "" ? recorder.displayedName
                                                      : card.tr(QT_TRANSLATE_NOOP("Localizable", "尚未选择快捷键"))
                isPressed: recorder.isPressed
                reduceMotion: card.reduceMotion
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: card.statusColor
                }
                Text {
                    objectName: "recorderStatus"
                    text: card.statusText
                    textFormat: Text.PlainText
                    font.family: SovriTheme.fontFamily
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: card.statusColor
                }
            }
        }

        // Holds the keyboard focus while recording: an item without input method, so that
        // fcitx or ibus never take the keys first.
        Item {
            id: capture
            objectName: "shortcutCapture"
            width: 1
            height: 1
            opacity: 0.001
            Accessible.ignored: true
            activeFocusOnTab: false
        }
    }

    // 4. Footer.
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Text {
            Layout.alignment: Qt.AlignTop
            text: recorder.validationMessage !== "" ? "\u26A0" : "\u2713"
            Accessible.ignored: true
            font.family: SovriTheme.fontFamily
            font.pixelSize: 12
            color: recorder.validationMessage !== "" ? SovriTheme.orange : SovriTheme.textSecondary
        }
        Text {
            objectName: "recorderFooter"
            Layout.fillWidth: true
            text: card.tr(recorder.validationMessage !== "" ? recorder.validationMessage : card.footerHint)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: SovriTheme.fontFamily
            font.pixelSize: 12
            color: recorder.validationMessage !== "" ? SovriTheme.orange : SovriTheme.textSecondary
        }
    }

    SovriAlertMessage {
        id: announcement
        objectName: "recorderAnnouncement"
    }
}
