import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The sheet that creates an entry ("new") or changes the one whose id is `target`: kind, what is
// heard, how it is written, and its scope. It closes itself only after a successful save.
Dialog {
    id: sheet
    objectName: "dictionaryEditor"

    property string target: "new"
    readonly property string uiLocale: Localization.locale
    readonly property alias editor: editorModel

    function t(key) { return Localization.text(key, sheet.uiLocale) }
    // Cuts an edit past the limit, never while an input method composes (a preedit stays whole).
    function limit(field, limited) {
        if (field.inputMethodComposing)
            return
        const cut = limited(field.text)
        if (cut !== field.text) {
            const position = Math.min(field.cursorPosition, cut.length)
            field.text = cut
            field.cursorPosition = position
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 440
    modal: true
    padding: 0
    // Escape is "取消"'s key, and "取消" waits for a running save.
    closePolicy: editorModel.isSaving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onOpened: phraseField.forceActiveFocus()

    DictionaryEditorModel {
        id: editorModel
        session: Session
        Component.onCompleted: if (sheet.target !== "new") entryID = sheet.target
        onCloseRequested: sheet.close()
    }

    background: Rectangle {
        radius: 12
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }

    component FieldLabel: Text {
        textFormat: Text.PlainText
        font: SovriTheme.bodyFont
        color: SovriTheme.textPrimary
        Layout.preferredWidth: 64
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        topPadding: 6
    }
    component ThemedField: TextField {
        id: field
        color: SovriTheme.textPrimary
        placeholderTextColor: SovriTheme.textTertiary
        font: SovriTheme.bodyFont
        selectByMouse: true
        background: Rectangle {
            radius: 6
            color: SovriTheme.fillSubtle
            border.width: 1
            border.color: field.activeFocus ? SovriTheme.accent : SovriTheme.border
        }
    }

    contentItem: ColumnLayout {
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.margins: 20
            Layout.bottomMargin: 16
            implicitHeight: form.implicitHeight + 24
            radius: 10
            color: SovriTheme.cardBackground
            border.width: 1
            border.color: SovriTheme.border

            GridLayout {
                id: form
                anchors.fill: parent
                anchors.margins: 12
                columns: 2
                columnSpacing: 12
                rowSpacing: 10

                FieldLabel {
                    visible: !editorModel.isLearned
                    text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "类型"))
                }
                Row {
                    visible: !editorModel.isLearned
                    spacing: 2
                    Repeater {
                        model: [["term", QT_TRANSLATE_NOOP("Localizable", "词条")],
                                ["snippet", QT_TRANSLATE_NOOP("Localizable", "快捷语")]]
                        delegate: SovriButton {
                            required property var modelData
                            objectName: "kind-" + modelData[0]
                            compact: true
                            kind: editorModel.kind === modelData[0] ? "primary" : "secondary"
                            text: sheet.t(modelData[1])
                            onClicked: editorModel.kind = modelData[0]
                        }
                    }
                }

                FieldLabel { text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "听到")) }
                ThemedField {
                    id: phraseField
                    objectName: "phraseField"
                    Layout.fillWidth: true
                    text: editorModel.phrase
                    Accessible.name: sheet.t(QT_TRANSLATE_NOOP("Localizable", "听到"))
                    onTextEdited: {
                        sheet.limit(phraseField, editorModel.limitedPhrase)
                        editorModel.phrase = text
                    }
                    onInputMethodComposingChanged: if (!inputMethodComposing) {
                        sheet.limit(phraseField, editorModel.limitedPhrase)
                        editorModel.phrase = text
                    }
                    onAccepted: editorModel.save()
                }

                FieldLabel {
                    visible: editorModel.kind === "snippet" || editorModel.isLearned
                    text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "写成"))
                }
                ThemedField {
                    id: replacementLine
                    objectName: "replacementField"
                    visible: editorModel.kind === "term" && editorModel.isLearned
                    Layout.fillWidth: true
                    text: editorModel.replacement
                    Accessible.name: sheet.t(QT_TRANSLATE_NOOP("Localizable", "写成"))
                    onTextEdited: {
                        sheet.limit(replacementLine, editorModel.limitedReplacement)
                        editorModel.replacement = text
                    }
                    onAccepted: editorModel.save()
                }
                Rectangle {
                    visible: editorModel.kind === "snippet"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    radius: 8
                    color: SovriTheme.fillSubtle
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 6
                        TextArea {
                            id: snippetArea
                            objectName: "snippetField"
                            text: editorModel.replacement
                            wrapMode: TextEdit.Wrap
                            color: SovriTheme.textPrimary
                            font.family: "monospace"
                            font.pixelSize: 12
                            background: null
                            padding: 0
                            Accessible.name: sheet.t(QT_TRANSLATE_NOOP("Localizable", "写成"))
                            // The limit is for edits: the stored text it opens with (or that a
                            // hidden field receives) stays whole.
                            onTextChanged: {
                                if (text === editorModel.replacement)
                                    return
                                if (!inputMethodComposing) {
                                    const cut = editorModel.limitedReplacement(text)
                                    if (cut !== text) {
                                        const position = Math.min(cursorPosition, cut.length)
                                        text = cut
                                        cursorPosition = position
                                    }
                                }
                                editorModel.replacement = text
                            }
                        }
                    }
                }

                FieldLabel { text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "范围")) }
                ComboBox {
                    id: scopeBox
                    objectName: "scopeField"
                    Layout.fillWidth: true
                    readonly property var options: [{ bundleIdentifier: "", name: sheet.t(QT_TRANSLATE_NOOP("Localizable", "全局")) }]
                                                   .concat(editorModel.scopeOptions)
                    model: options
                    textRole: "name"
                    valueRole: "bundleIdentifier"
                    currentIndex: Math.max(0, options.findIndex(o => o.bundleIdentifier === editorModel.applicationBundleIdentifier))
                    onActivated: editorModel.applicationBundleIdentifier = currentValue
                    font: SovriTheme.bodyFont
                    contentItem: Text {
                        leftPadding: 8
                        text: scopeBox.displayText
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textPrimary
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        implicitHeight: 28
                        radius: 6
                        color: SovriTheme.fillSubtle
                        border.width: 1
                        border.color: scopeBox.activeFocus ? SovriTheme.accent : SovriTheme.border
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 16
            spacing: 8
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "editorCancelButton"
                kind: "secondary"
                text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
                enabled: !editorModel.isSaving
                onClicked: sheet.close()
            }
            SovriButton {
                objectName: "editorSaveButton"
                kind: "primary"
                text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "保存"))
                enabled: editorModel.canSave
                onClicked: editorModel.save()
            }
        }
    }
}
