import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The tone step: an application, its tone instruction and an AI preview of a sample sentence in
// that tone. The guide's primary button saves the tone.
ColumnLayout {
    id: page
    property var controller
    readonly property string uiLocale: Localization.locale
    readonly property bool previewing: controller ? controller.isTonePreviewing : false
    readonly property string preview: controller ? controller.tonePreview : ""
    readonly property string instruction: controller ? controller.toneInstruction : ""
    readonly property string applicationID: controller && controller.toneApplication
                                            ? controller.toneApplication.bundleIdentifier : ""

    function t(key) { return Localization.text(key, uiLocale) }

    spacing: 14

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Text {
            text: page.t(QT_TRANSLATE_NOOP("Localizable", "应用"))
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        SettingsPicker {
            objectName: "toneApplicationPicker"
            Layout.fillWidth: true
            accessibleLabel: page.t(QT_TRANSLATE_NOOP("Localizable", "应用"))
            options: {
                const choices = page.controller ? page.controller.toneApplicationChoices : []
                return choices.map(choice => ({
                    value: choice.value,
                    text: choice.value === "" ? page.t(choice.text) : choice.text
                }))
            }
            value: page.applicationID
            onPicked: value => {
                if (!page.controller)
                    return
                const picked = options.find(option => option.value === value)
                page.controller.toneApplication = value === "" ? null : { bundleIdentifier: value, name: picked.text }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: Math.max(90, instructionArea.implicitHeight)
        radius: 8
        color: SovriTheme.cardBackground
        clip: true
        OnboardingCardBorder { anchors.fill: parent; cornerRadius: 8; z: 1 }
        TextArea {
            id: instructionArea
            objectName: "toneInstruction"
            anchors.fill: parent
            text: page.instruction
            padding: 10
            wrapMode: TextEdit.Wrap
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
            selectionColor: SovriTheme.accent
            selectedTextColor: SovriTheme.textOnAccent
            background: null
            Accessible.name: page.t(QT_TRANSLATE_NOOP("Localizable", "语气要求"))
            onTextChanged: if (page.controller && text !== page.instruction) page.controller.toneInstruction = text
        }
    }

    SovriButton {
        objectName: "runTonePreview"
        kind: page.preview === "" ? "primary" : "secondary"
        enabled: page.applicationID !== "" && page.instruction.trim() !== "" && !page.previewing
        text: page.previewing ? page.t(QT_TRANSLATE_NOOP("Localizable", "正在运行 AI 预览"))
                              : page.t(QT_TRANSLATE_NOOP("Localizable", "运行 AI 预览"))
        onClicked: page.controller.runTonePreview()
    }

    Rectangle {
        objectName: "tonePreviewCard"
        visible: page.preview !== ""
        Layout.fillWidth: true
        implicitHeight: previewText.implicitHeight + 28
        radius: 8
        color: SovriTheme.fillSubtle
        OnboardingCardBorder { anchors.fill: parent; cornerRadius: 8 }
        Text {
            id: previewText
            anchors.fill: parent
            anchors.margins: 14
            text: page.preview
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
            wrapMode: Text.Wrap
        }
    }

    // The frame gives the page a minimum height; what is left stays below the content.
    Item { Layout.fillHeight: true }
}
