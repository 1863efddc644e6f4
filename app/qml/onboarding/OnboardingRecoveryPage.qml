import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The recovery practice: the notice a failed insertion leaves, and copying its text again.
ColumnLayout {
    id: page
    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property bool copied: controller ? controller.hasCopiedRecoveryText : false

    function t(key) { return Localization.text(key, uiLocale) }
    function symbol(name, color) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(color)
    }

    spacing: 14

    Rectangle {
        objectName: "recoveryNotice"
        Layout.fillWidth: true
        implicitHeight: noticeRow.implicitHeight + 28
        radius: 8
        color: SovriTheme.fillSubtle
        OnboardingCardBorder { anchors.fill: parent; cornerRadius: 8 }

        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: 14
            spacing: 10
            Image {
                source: page.symbol("doc.on.clipboard", SovriTheme.orange)
                sourceSize: Qt.size(16, 16)
                Accessible.ignored: true
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Text {
                    Layout.fillWidth: true
                    text: page.t(QT_TRANSLATE_NOOP("Localizable", "未能写入练习编辑器"))
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: page.t(QT_TRANSLATE_NOOP("Localizable", "内容已复制到剪贴板"))
                    textFormat: Text.PlainText
                    font: SovriTheme.captionFont
                    color: SovriTheme.textSecondary
                    wrapMode: Text.Wrap
                }
            }
            SovriButton {
                objectName: "copyRecoveryTextAgain"
                kind: page.copied ? "secondary" : "primary"
                text: page.t(QT_TRANSLATE_NOOP("Localizable", "再次复制"))
                onClicked: if (page.controller) page.controller.copyRecoveryTextAgain()
            }
        }
    }

    RowLayout {
        visible: page.copied
        spacing: 6
        Image {
            source: page.symbol("checkmark.circle.fill", SovriTheme.green)
            sourceSize: Qt.size(14, 14)
            Accessible.ignored: true
        }
        Text {
            objectName: "recoveryCopied"
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "恢复文本已再次复制"))
            textFormat: Text.PlainText
            font: SovriTheme.captionFont
            color: SovriTheme.green
        }
    }

    // The frame gives the page a minimum height; what is left stays below the content.
    Item { Layout.fillHeight: true }

    // Once per showing, whether the frame hands the controller over before or after completion.
    property bool appeared: false
    function appear() {
        if (appeared || !controller)
            return
        appeared = true
        controller.recoveryPageAppeared()
    }
    onControllerChanged: appear()
    Component.onCompleted: appear()
}
