import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The price sheet of one model: the currency and the prices per million input, cached input and
// output tokens. "保存" (Return) stores them as the user's price; "恢复默认" (only over a built-in
// price) removes it; "取消" (Escape) keeps nothing. Prices read as typed in the system's number
// format; a negative one is saved as 0.
Dialog {
    id: editor

    property string modelIdentifier: ""
    readonly property string uiLocale: Localization.locale
    readonly property alias model: prices

    function tr(key) { return Localization.text(key, editor.uiLocale) }

    function save() {
        prices.input = prices.parsePrice(inputField.text)
        prices.cachedInput = prices.parsePrice(cachedField.text)
        prices.output = prices.parsePrice(outputField.text)
        prices.save()
        editor.close()
    }

    objectName: "modelPriceEditor"
    modal: true
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 420
    padding: 0
    closePolicy: Popup.CloseOnEscape
    Component.onCompleted: {
        prices.load()
        editor.open()
    }

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.3) }

    ModelPriceEditorModel {
        id: prices
        session: Session
        modelIdentifier: editor.modelIdentifier
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: editor.save()
    }

    background: Rectangle {
        radius: 12
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }

    contentItem: ColumnLayout {
        spacing: 0

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 14

            SettingsSection {
                RowLayout {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 32
                    Text {
                        text: editor.tr(QT_TRANSLATE_NOOP("Localizable", "币种"))
                        textFormat: Text.PlainText
                        font: SovriTheme.bodyFont
                        color: SovriTheme.textPrimary
                    }
                    Item { Layout.fillWidth: true }
                    ComboBox {
                        objectName: "currencyPicker"
                        implicitWidth: 130
                        model: [editor.tr(QT_TRANSLATE_NOOP("Localizable", "¥ 人民币")),
                                editor.tr(QT_TRANSLATE_NOOP("Localizable", "$ 美元"))]
                        currentIndex: prices.currency === "usd" ? 1 : 0
                        onActivated: function (index) { prices.currency = index === 1 ? "usd" : "cny" }
                    }
                }
            }

            SettingsSection {
                title: editor.tr(QT_TRANSLATE_NOOP("Localizable", "每百万 Token"))
                PriceRow {
                    id: inputField
                    objectName: "inputPrice"
                    title: editor.tr(QT_TRANSLATE_NOOP("Localizable", "输入"))
                    value: prices.input
                }
                PriceRow {
                    id: cachedField
                    objectName: "cachedInputPrice"
                    title: editor.tr(QT_TRANSLATE_NOOP("Localizable", "缓存命中输入"))
                    value: prices.cachedInput
                }
                PriceRow {
                    id: outputField
                    objectName: "outputPrice"
                    title: editor.tr(QT_TRANSLATE_NOOP("Localizable", "输出"))
                    value: prices.output
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            SovriButton {
                objectName: "restoreDefaultPrice"
                visible: prices.canRestoreDefault
                kind: "secondary"
                text: editor.tr(QT_TRANSLATE_NOOP("Localizable", "恢复默认"))
                onClicked: {
                    prices.restoreDefault()
                    editor.close()
                }
            }
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "cancelPrice"
                kind: "secondary"
                text: editor.tr(QT_TRANSLATE_NOOP("Localizable", "取消"))
                onClicked: editor.close()
            }
            SovriButton {
                objectName: "savePrice"
                kind: "primary"
                text: editor.tr(QT_TRANSLATE_NOOP("Localizable", "保存"))
                onClicked: editor.save()
            }
        }
    }

    // One price: its label and a field of 100 that shows and reads the system's number format.
    component PriceRow: RowLayout {
        id: row
        property string title
        property real value
        property alias text: field.text

        Layout.fillWidth: true
        Layout.preferredHeight: 32
        Text {
            text: row.title
            textFormat: Text.PlainText
            font: SovriTheme.bodyFont
            color: SovriTheme.textPrimary
        }
        Item { Layout.fillWidth: true }
        TextField {
            id: field
            objectName: row.objectName + "Field"
            implicitWidth: 100
            horizontalAlignment: TextInput.AlignRight
            text: prices.formatPrice(row.value)
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            Accessible.name: row.title
        }
    }
}
