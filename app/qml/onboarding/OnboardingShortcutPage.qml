import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The shortcut step: the recorder card once the session has paused the global shortcuts (until
// then a progress indicator), the hint that the shortcut starts and ends a dictation, and the
// save's refusal. The card writes every validated combination into the controller's draft.
ColumnLayout {
    id: page

    property var controller: null
    readonly property string uiLocale: Localization.locale
    readonly property bool prepared: controller !== null && controller.shortcutConfigurationPrepared
    // While the card records, Return and Tab are its own.
    readonly property bool recordsKeys: cardLoader.item !== null && cardLoader.item.recorder.isRecording

    function tr(key) { return Localization.text(key, page.uiLocale) }

    spacing: 14

    Loader {
        id: cardLoader
        objectName: "recorderCardLoader"
        Layout.fillWidth: true
        active: page.prepared
        visible: active
        sourceComponent: ShortcutRecorderCard {
            shortcut: page.controller ? page.controller.dictateShortcutDraft : null
            activation: page.controller ? page.controller.dictateShortcutActivation : "toggle"
            onShortcutEdited: function (value) { if (page.controller) page.controller.dictateShortcutDraft = value }
            onActivationEdited: function (value) { if (page.controller) page.controller.dictateShortcutActivation = value }
        }
    }

    ColumnLayout {
        visible: !page.prepared
        Layout.fillWidth: true
        Layout.minimumHeight: 180
        spacing: 10
        Item { Layout.fillHeight: true }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            running: parent.visible
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: page.tr(QT_TRANSLATE_NOOP("Localizable", "正在准备按键检测…"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
        }
        Item { Layout.fillHeight: true }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        OnboardingIconView {
            Layout.alignment: Qt.AlignTop
            icon: ({ kind: "glyph", name: "shortcuts" })
            size: 14
            color: SovriTheme.textSecondary
        }
        Text {
            objectName: "shortcutHint"
            Layout.fillWidth: true
            text: page.tr(QT_TRANSLATE_NOOP("Localizable", "录制后，按一下开始，再按一下结束。"))
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.captionFont
            color: SovriTheme.textSecondary
        }
    }

    // A Wayland desktop's own shortcuts: what they can do, and for GNOME that a modifier alone
    // reaches X11 applications only.
    Text {
        objectName: "desktopShortcutNote"
        visible: text !== ""
        Layout.fillWidth: true
        text: Session.desktopShortcutNote !== "" ? page.tr(Session.desktopShortcutNote) : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: SovriTheme.captionFont
        color: SovriTheme.textSecondary
    }

    RowLayout {
        visible: page.controller !== null && page.controller.shortcutSaveError !== ""
        Layout.fillWidth: true
        spacing: 6
        Image {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
            sourceSize: Qt.size(14 * Screen.devicePixelRatio, 14 * Screen.devicePixelRatio)
            source: "image://sovri-glyph/symbols/exclamationmark.triangle.fill?color=" + encodeURIComponent(SovriTheme.orange)
        }
        Text {
            objectName: "shortcutSaveError"
            Layout.fillWidth: true
            text: page.controller ? page.tr(page.controller.shortcutSaveError) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: SovriTheme.captionFont
            color: SovriTheme.orange
        }
    }
}
