import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The local model's state, progress and actions. `page` runs the primary action; "停止" asks
// `stopConfirmation` first.
ColumnLayout {
    id: card
    required property var page
    required property var stopConfirmation
    readonly property string uiLocale: Localization.locale
    function t(key) { return Localization.text(key, card.uiLocale) }

    objectName: "localModelCard"
    Layout.fillWidth: true
    spacing: 10

    LocalModelCardText {
        id: cardText
        session: Session
        locale: card.uiLocale
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: cardText.showsProgress ? 0 : 8
        spacing: 8
        SovriStatusDot {
            color: ({ accent: SovriTheme.accent, orange: SovriTheme.orange, green: SovriTheme.green,
                      red: SovriTheme.red })[cardText.statusColor] || SovriTheme.textTertiary
        }
        Text {
            text: cardText.headerText
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Text {
            objectName: "localModelStatusText"
            Layout.fillWidth: true
            Layout.minimumWidth: 8
            text: cardText.statusText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: SovriTheme.captionFont
            color: SovriTheme.textSecondary
        }
        SovriButton {
            objectName: "pauseModelButton"
            visible: cardText.showsPause
            kind: "secondary"
            text: card.t(QT_TRANSLATE_NOOP("Localizable", "暂停"))
            onClicked: Session.pauseLocalModelDownload()
        }
        SovriButton {
            objectName: "primaryModelButton"
            visible: !cardText.showsPause
            kind: "primary"
            text: cardText.primaryTitle
            enabled: !cardText.primaryDisabled
            onClicked: card.page.performPrimaryModelAction()
        }
        SovriButton {
            objectName: "stopModelButton"
            visible: cardText.showsStop
            kind: "destructive"
            text: card.t(QT_TRANSLATE_NOOP("Localizable", "停止"))
            onClicked: card.stopConfirmation.open()
        }
    }
    ColumnLayout {
        visible: cardText.showsProgress
        Layout.fillWidth: true
        Layout.bottomMargin: 8
        spacing: 6
        ProgressBar {
            Layout.fillWidth: true
            from: 0
            to: 1
            value: cardText.progressValue
            palette.highlight: SovriTheme.accent
            palette.base: SovriTheme.fillInactive
            palette.button: SovriTheme.fillInactive
            palette.mid: SovriTheme.border
            palette.dark: SovriTheme.borderStrong
            Accessible.name: card.t(QT_TRANSLATE_NOOP("Localizable", "本地模型准备进度"))
        }
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "localModelProgressText"
                Layout.fillWidth: true
                text: cardText.progressText
                textFormat: Text.PlainText
                font: SovriTheme.captionFont
                color: SovriTheme.textSecondary
            }
            Text {
                visible: cardText.remainingTimeText !== ""
                text: cardText.remainingTimeText
                textFormat: Text.PlainText
                font: SovriTheme.captionFont
                color: SovriTheme.textSecondary
            }
        }
    }
}
