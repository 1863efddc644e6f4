import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The dictation practice: one real dictation into the practice editor, by the button or the
// shortcut saved on the step before. The page shows the capture's phase and writes nothing itself.
ColumnLayout {
    id: page
    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property bool completed: controller ? controller.hasCompletedDictation : false

    function t(key) { return Localization.text(key, uiLocale) }
    function symbol(name, color) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(color)
    }

    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        Image {
            source: page.completed ? page.symbol("checkmark.circle.fill", SovriTheme.green)
                                   : page.symbol("waveform", SovriTheme.accentText)
            sourceSize: Qt.size(14, 14)
            Accessible.ignored: true
        }
        Text {
            objectName: "dictationStatus"
            Layout.fillWidth: true
            text: page.controller ? page.t(page.controller.dictationStatusText) : ""
            textFormat: Text.PlainText
            font: SovriTheme.captionFont
            color: page.completed ? SovriTheme.green : SovriTheme.accentText
            elide: Text.ElideRight
        }
        SovriShortcutKeys {
            displayName: page.controller ? page.controller.dictateShortcutDisplayName : ""
            onAccent: false
        }
    }

    PracticeEditor {
        id: editor
        Layout.fillWidth: true
        controller: page.controller
        text: page.controller ? page.controller.dictationText : ""
        accessibleName: page.t(QT_TRANSLATE_NOOP("Localizable", "练习编辑器"))
        onEdited: text => { if (page.controller) page.controller.dictationText = text }
    }

    SovriButton {
        objectName: "practiceDictation"
        kind: "primary"
        // The editor keeps the focus that the capture reads.
        focusPolicy: Qt.NoFocus
        enabled: page.controller ? !page.controller.isPracticeCaptureProcessing : false
        text: page.controller ? page.t(page.controller.practiceButtonTitle) : ""
        onClicked: {
            editor.focusAtEnd()
            if (page.controller)
                page.controller.startPracticeDictation()
        }
    }

    // The frame gives the page a minimum height; what is left stays below the content.
    Item { Layout.fillHeight: true }

    // The editor takes the focus when the page shows.
    property bool appeared: false
    function appear() {
        if (appeared || !controller)
            return
        appeared = true
        controller.focusPracticeEditor()
    }
    onControllerChanged: appear()
    Component.onCompleted: appear()
}
