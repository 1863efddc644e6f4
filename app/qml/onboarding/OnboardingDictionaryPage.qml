import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The dictionary-learning practice: the user corrects the product's name in a sentence and the AI
// judges the correction; a confident one becomes a learned dictionary entry.
ColumnLayout {
    id: page
    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property string startingSentence: "我正在使用沐禾完成语音写作。"
    readonly property bool judging: controller ? controller.dictionaryLearningTask : false
    readonly property bool learned: controller ? controller.dictionaryPracticeLearned : false
    readonly property bool complete: controller ? controller.isDictionaryPracticeComplete : false
    readonly property var message: controller ? controller.dictionaryLearningMessage : undefined

    function t(key) { return Localization.text(key, uiLocale) }
    function symbol(name, color) {
        return "image://sovri-glyph/symbols/" + name + "?color=" + encodeURIComponent(color)
    }

    spacing: 14

    Text {
        Layout.fillWidth: true
        text: page.t(QT_TRANSLATE_NOOP("Localizable", "把“沐禾”改成“Sovri”，再让 AI 判断这次修正。"))
        textFormat: Text.PlainText
        font: SovriTheme.bodyFont
        color: SovriTheme.textPrimary
        wrapMode: Text.Wrap
    }

    PracticeEditor {
        Layout.fillWidth: true
        controller: page.controller
        text: page.controller ? page.controller.dictionaryPracticeText : ""
        accessibleName: page.t(QT_TRANSLATE_NOOP("Localizable", "练习编辑器"))
        // The controller follows every change of the text itself (a running check is dropped).
        onEdited: text => { if (page.controller) page.controller.dictionaryPracticeText = text }
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        SovriButton {
            objectName: "checkDictionaryPractice"
            kind: "primary"
            enabled: page.controller ? page.controller.dictionaryPracticeText !== page.startingSentence && !page.judging
                                     : false
            text: page.judging ? page.t(QT_TRANSLATE_NOOP("Localizable", "AI 正在判断"))
                               : page.t(QT_TRANSLATE_NOOP("Localizable", "检测这次修正"))
            onClicked: page.controller.checkDictionaryPractice()
        }
        Button {
            objectName: "resetDictionaryPractice"
            flat: true
            enabled: !page.judging
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "重置练习"))
            font: SovriTheme.bodyFont
            palette.buttonText: SovriTheme.accentText
            Accessible.name: text
            onClicked: page.controller.resetDictionaryPractice()
        }
        Item { Layout.fillWidth: true }
        BusyIndicator {
            visible: page.judging
            running: visible
            implicitWidth: 18
            implicitHeight: 18
            Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "AI 正在判断"))
        }
        Button {
            objectName: "cancelDictionaryPractice"
            visible: page.judging
            flat: true
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
            font: SovriTheme.bodyFont
            palette.buttonText: SovriTheme.accentText
            Accessible.name: text
            onClicked: page.controller.cancelDictionaryPractice()
        }
        RowLayout {
            visible: !page.judging && page.complete
            spacing: 6
            Image {
                source: page.symbol("checkmark.circle.fill", SovriTheme.green)
                sourceSize: Qt.size(14, 14)
                Accessible.ignored: true
            }
            Text {
                objectName: "dictionaryPracticeLabel"
                text: page.learned ? page.t(QT_TRANSLATE_NOOP("Localizable", "修正已通过 AI 加入词典"))
                                   : page.t(QT_TRANSLATE_NOOP("Localizable", "词典里已有 AI 学到的词，可以直接继续"))
                textFormat: Text.PlainText
                font: SovriTheme.captionFont
                color: SovriTheme.green
            }
        }
    }

    Text {
        objectName: "dictionaryLearningMessage"
        visible: page.message !== undefined && page.message !== null && page.message !== ""
        Layout.fillWidth: true
        text: visible ? Localization.text(page.message, page.uiLocale) : ""
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.orange
        wrapMode: Text.Wrap
    }

    // The frame gives the page a minimum height; what is left stays below the content.
    Item { Layout.fillHeight: true }

    property bool appeared: false
    function appear() {
        if (appeared || !controller)
            return
        appeared = true
        controller.dictionaryPracticeAppeared()
    }
    onControllerChanged: appear()
    Component.onCompleted: appear()
}
