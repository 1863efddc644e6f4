import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The editor of the selected tone: the instruction, its save and removal, and a try-out on a
// sample sentence with the AI. Built afresh for each tone; going away cancels its try-out.
Rectangle {
    id: editor
    objectName: "appToneEditor"

    property string kind: "defaultTone"   // defaultTone, app, pending
    property string bundleIdentifier: ""
    property string name: ""
    property string instruction: ""
    readonly property string uiLocale: Localization.locale
    readonly property alias tone: toneModel
    signal saveRequested(string instruction)
    signal removeRequested()

    function t(key) { return Localization.text(key, editor.uiLocale) }

    implicitHeight: column.implicitHeight
    radius: 16
    color: SovriTheme.cardBackground
    border.width: 1
    border.color: SovriTheme.border

    AppToneEditorModel {
        id: toneModel
        session: Session
        kind: editor.kind
        bundleIdentifier: editor.bundleIdentifier
        name: editor.name
        instruction: editor.instruction
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 10
            Loader {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                sourceComponent: editor.kind === "defaultTone" ? defaultIcon : appIcon
            }
            Text {
                text: editor.name
                textFormat: Text.PlainText
                font: SovriTheme.bodyMediumFont
                color: SovriTheme.textPrimary
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SovriButton {
                objectName: "toneDeleteButton"
                visible: editor.kind === "app"
                kind: "secondary"
                text: editor.t(QT_TRANSLATE_NOOP("Localizable", "删除"))
                onClicked: deleteDialog.open()
            }
            SovriButton {
                objectName: "toneCancelButton"
                visible: editor.kind === "pending"
                kind: "secondary"
                text: editor.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
                onClicked: editor.removeRequested()
            }
            SovriButton {
                objectName: "toneSaveButton"
                kind: "primary"
                text: editor.t(QT_TRANSLATE_NOOP("Localizable", "保存"))
                enabled: toneModel.canSave
                onClicked: editor.saveRequested(toneModel.trimmedDraft())
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: SovriTheme.border }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 20

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 8
                Text {
                    text: editor.t(QT_TRANSLATE_NOOP("Localizable", "语气要求"))
                    textFormat: Text.PlainText
                    font: SovriTheme.labelFont
                    color: SovriTheme.textSecondary
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 150
                    Layout.preferredHeight: 150
                    radius: 8
                    color: SovriTheme.fillSubtle
                    ScrollView {
                        anchors.fill: parent
                        TextArea {
                            objectName: "toneDraftField"
                            text: toneModel.draft
                            wrapMode: TextEdit.Wrap
                            padding: 8
                            font: SovriTheme.bodyFont
                            color: SovriTheme.textPrimary
                            background: null
                            Accessible.name: editor.t(QT_TRANSLATE_NOOP("Localizable", "语气要求"))
                            onTextChanged: toneModel.draft = text
                        }
                    }
                }
            }
            Rectangle { Layout.fillHeight: true; implicitWidth: 1; color: SovriTheme.border }
            // A positioner, not a layout: the try-out area comes and goes and grows.
            Column {
                id: trySide
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                Layout.preferredWidth: 1
                Layout.alignment: Qt.AlignTop
                spacing: 8
                Text {
                    text: editor.t(QT_TRANSLATE_NOOP("Localizable", "试一句"))
                    textFormat: Text.PlainText
                    font: SovriTheme.labelFont
                    color: SovriTheme.textSecondary
                }
                TextArea {
                    id: sampleField
                    objectName: "toneSampleField"
                    visible: Session.isAIProcessingAvailable
                    width: trySide.width
                    height: Math.min(implicitHeight, fontMetrics.lineSpacing * 3 + topPadding + bottomPadding)
                    placeholderText: editor.t(QT_TRANSLATE_NOOP("Localizable", "示例句子"))
                    placeholderTextColor: SovriTheme.textTertiary
                    text: toneModel.sample
                    wrapMode: TextEdit.Wrap
                    font: SovriTheme.bodyFont
                    color: SovriTheme.textPrimary
                    onTextChanged: toneModel.sample = text
                    FontMetrics { id: fontMetrics; font: SovriTheme.bodyFont }
                    background: Rectangle {
                        radius: 6
                        color: SovriTheme.fillSubtle
                        border.width: 1
                        border.color: sampleField.activeFocus ? SovriTheme.accent : SovriTheme.border
                    }
                }
                // The try-out: running, its result, or its failure.
                Rectangle {
                    objectName: "tonePreviewArea"
                    visible: Session.isAIProcessingAvailable
                             && (toneModel.isPreviewing || toneModel.hasPreviewResult || toneModel.previewFailed)
                    width: trySide.width
                    implicitHeight: Math.max(64, (previewColumn.visible ? previewColumn.implicitHeight : 0) + 24)
                    radius: 8
                    color: SovriTheme.fillSubtle
                    RowLayout {
                        visible: toneModel.isPreviewing
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        spacing: 8
                        BusyIndicator { implicitWidth: 16; implicitHeight: 16; running: parent.visible }
                        Text {
                            text: editor.t(QT_TRANSLATE_NOOP("Localizable", "正在生成"))
                            textFormat: Text.PlainText
                            font: SovriTheme.bodyFont
                            color: SovriTheme.textSecondary
                        }
                    }
                    Column {
                        id: previewColumn
                        visible: !toneModel.isPreviewing && toneModel.hasPreviewResult
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "“" + toneModel.previewedSample + "” " + toneModel.previewResult
                        Text {
                            width: parent.width
                            text: "“" + toneModel.previewedSample + "”"
                            textFormat: Text.PlainText
                            font: SovriTheme.captionFont
                            color: SovriTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        TextEdit {
                            objectName: "tonePreviewResult"
                            width: parent.width
                            text: toneModel.previewResult
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            font: SovriTheme.bodyFont
                            color: SovriTheme.textPrimary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                    Text {
                        visible: !toneModel.isPreviewing && !toneModel.hasPreviewResult && toneModel.previewFailed
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        text: editor.t(QT_TRANSLATE_NOOP("Localizable", "AI 没有返回结果"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                    }
                }
                SovriButton {
                    objectName: "toneTryButton"
                    visible: Session.isAIProcessingAvailable
                    kind: "secondary"
                    text: toneModel.hasPreviewResult ? editor.t(QT_TRANSLATE_NOOP("Localizable", "用 AI 再试一次"))
                                                           : editor.t(QT_TRANSLATE_NOOP("Localizable", "用 AI 试一下"))
                    enabled: toneModel.canTryOut
                    onClicked: toneModel.tryOut()
                }
                RowLayout {
                    objectName: "toneNeedsAI"
                    visible: !Session.isAIProcessingAvailable
                    spacing: 10
                    Text {
                        text: editor.t(QT_TRANSLATE_NOOP("Localizable", "需要先开启 AI"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textSecondary
                    }
                    SovriButton {
                        objectName: "toneEnableAIButton"
                        kind: "secondary"
                        text: editor.t(QT_TRANSLATE_NOOP("Localizable", "启用 AI"))
                        onClicked: {
                            if (Session.settingsTab !== "intelligence")
                                Session.settingsTab = "intelligence"
                            App.showSettings()
                        }
                    }
                }
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "toneDeleteDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 340
        modal: true
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            radius: 12
            color: SovriTheme.cardBackground
            border.width: 1
            border.color: SovriTheme.border
        }
        header: Text {
            text: editor.t(QT_TRANSLATE_NOOP("Localizable", "删除这个应用语气？"))
            textFormat: Text.PlainText
            font: SovriTheme.headlineFont
            color: SovriTheme.textPrimary
            padding: 20
            bottomPadding: 4
            wrapMode: Text.Wrap
        }
        contentItem: Text {
            text: editor.t(QT_TRANSLATE_NOOP("Localizable", "删除后无法恢复。"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textSecondary
            wrapMode: Text.Wrap
        }
        leftPadding: 20
        rightPadding: 20
        footer: Item {
            implicitHeight: 56
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.top: parent.top
                anchors.topMargin: 12
                spacing: 8
                SovriButton {
                    kind: "secondary"
                    text: editor.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
                    onClicked: deleteDialog.close()
                }
                SovriButton {
                    objectName: "toneDeleteConfirmButton"
                    kind: "destructive"
                    text: editor.t(QT_TRANSLATE_NOOP("Localizable", "删除"))
                    onClicked: {
                        deleteDialog.close()
                        editor.removeRequested()
                    }
                }
        
            }
        }
    }

    Component { id: defaultIcon; DefaultToneIcon { size: 24 } }
    Component { id: appIcon; SovriAppIcon { bundleIdentifier: editor.bundleIdentifier; name: editor.name; size: 24 } }
}
