import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The privacy step: how long the history stays, whether recordings are kept, and the
// confirmation the guide waits for. The choices change the session's preferences in memory; the
// confirmation saves them.
ColumnLayout {
    id: page

    property var controller: null
    readonly property string uiLocale: Localization.locale
    readonly property string retention: Session.preferences.historyRetention
    readonly property bool confirmed: controller !== null && controller.privacyConfirmed
    readonly property var retentions: [
        { value: "never", title: QT_TRANSLATE_NOOP("Localizable", "不保存") },
        { value: "oneDay", title: QT_TRANSLATE_NOOP("Localizable", "一天") },
        { value: "oneWeek", title: QT_TRANSLATE_NOOP("Localizable", "一周") },
        { value: "oneMonth", title: QT_TRANSLATE_NOOP("Localizable", "一个月") },
        { value: "forever", title: QT_TRANSLATE_NOOP("Localizable", "永久") }
    ]

    function tr(key) { return Localization.text(key, page.uiLocale) }

    spacing: 16
    Component.onCompleted: if (controller) controller.privacyPageAppeared()

    // 1. Retention, a segmented picker.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            text: page.tr(QT_TRANSLATE_NOOP("Localizable", "历史保留"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Rectangle {
            objectName: "retentionPicker"
            Accessible.role: Accessible.Grouping
            Accessible.name: page.tr(QT_TRANSLATE_NOOP("Localizable", "历史保留"))
            implicitWidth: segments.implicitWidth + 4
            implicitHeight: 28
            radius: 7
            color: SovriTheme.controlFill
            Row {
                id: segments
                anchors.centerIn: parent
                Repeater {
                    model: page.retentions
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        readonly property bool chosen: page.retention === modelData.value
                        objectName: "retention-" + modelData.value
                        width: segmentLabel.implicitWidth + 24
                        height: 24
                        checkable: true
                        checked: chosen
                        text: page.tr(modelData.title)
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: text
                        Accessible.onPressAction: clicked()
                        onClicked: {
                            if (page.controller)
                                page.controller.setHistoryRetention(modelData.value)
                            checked = Qt.binding(() => segment.chosen)
                        }
                        background: Rectangle {
                            radius: 6
                            color: segment.chosen ? SovriTheme.accentFill : "transparent"
                        }
                        contentItem: Text {
                            id: segmentLabel
                            text: segment.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font: SovriTheme.bodyMediumFont
                            color: segment.chosen ? SovriTheme.textOnAccent : SovriTheme.textPrimary
                        }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true }
    }

    // 2. Recordings.
    RowLayout {
        Layout.fillWidth: true
        spacing: 12
        Text {
            text: page.tr(QT_TRANSLATE_NOOP("Localizable", "保存原始录音"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
            opacity: saveAudioSwitch.enabled ? 1 : 0.5
        }
        SettingsSwitch {
            id: saveAudioSwitch
            objectName: "saveAudioSwitch"
            enabled: page.retention !== "never"
            checked: Session.preferences.saveAudio
            accessibleLabel: page.tr(QT_TRANSLATE_NOOP("Localizable", "保存原始录音"))
            onToggled: {
                if (page.controller)
                    page.controller.setSaveAudio(checked)
                checked = Qt.binding(() => Session.preferences.saveAudio)
            }
        }
        Item { Layout.fillWidth: true }
    }

    // 3. The confirmation.
    SovriButton {
        id: confirmButton
        objectName: "confirmPrivacyButton"
        kind: page.confirmed ? "secondary" : "primary"
        text: page.confirmed ? page.tr(QT_TRANSLATE_NOOP("Localizable", "设置已确认"))
                             : page.tr(QT_TRANSLATE_NOOP("Localizable", "确认这些设置"))
        onClicked: if (page.controller) page.controller.confirmPrivacySettings()
        implicitWidth: confirmRow.implicitWidth + leftPadding + rightPadding
        contentItem: Item {
            implicitWidth: confirmRow.implicitWidth
            implicitHeight: confirmRow.implicitHeight
            Row {
                id: confirmRow
                anchors.centerIn: parent
                spacing: 5
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    sourceSize: Qt.size(14 * Screen.devicePixelRatio, 14 * Screen.devicePixelRatio)
                    source: "image://sovri-glyph/symbols/" + (page.confirmed ? "checkmark.circle.fill" : "checkmark.circle")
                            + "?color=" + encodeURIComponent(confirmButton.labelColor)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: confirmButton.text
                    textFormat: Text.PlainText
                    font: confirmButton.font
                    color: confirmButton.labelColor
                }
            }
        }
    }
}
