import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The sheet that picks the application to give a tone: frequent, running and installed
// applications, narrowed by the search field. It stores nothing and leaves closing to the page.
Dialog {
    id: sheet
    objectName: "appTonePicker"

    property var excludedBundleIdentifiers: []
    readonly property string uiLocale: Localization.locale
    readonly property alias picker: pickerModel
    signal picked(var application)
    signal cancelled()

    function t(key) { return Localization.text(key, sheet.uiLocale) }
    function sectionTitle(section) {
        return section === "frequent" ? t(QT_TRANSLATE_NOOP("Localizable", "常用"))
             : section === "running" ? t(QT_TRANSLATE_NOOP("Localizable", "正在运行"))
             : t(QT_TRANSLATE_NOOP("Localizable", "全部应用"))
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 480
    height: 480
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onRejected: sheet.cancelled()
    onOpened: searchField.forceActiveFocus()

    ApplicationPickerModel {
        id: pickerModel
        session: Session
        excludedBundleIdentifiers: sheet.excludedBundleIdentifiers
        query: searchField.text
    }

    background: Rectangle {
        radius: 12
        color: SovriTheme.windowBackground
        border.width: 1
        border.color: SovriTheme.border
    }

    contentItem: ColumnLayout {
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "选择应用"))
                textFormat: Text.PlainText
                font: SovriTheme.headlineFont
                color: SovriTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { Layout.fillWidth: true }
            SovriButton {
                objectName: "pickerCancelButton"
                kind: "secondary"
                text: sheet.t(QT_TRANSLATE_NOOP("Localizable", "取消"))
                onClicked: sheet.cancelled()
            }
        }
        TextField {
            id: searchField
            objectName: "pickerSearchField"
            Layout.fillWidth: true
            placeholderText: sheet.t(QT_TRANSLATE_NOOP("Localizable", "搜索应用"))
            color: SovriTheme.textPrimary
            placeholderTextColor: SovriTheme.textTertiary
            font: SovriTheme.bodyFont
            background: Rectangle {
                radius: 6
                color: SovriTheme.fillSubtle
                border.width: 1
                border.color: searchField.activeFocus ? SovriTheme.accent : SovriTheme.border
            }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            ListView {
                id: list
                objectName: "pickerList"
                anchors.fill: parent
                clip: true
                model: pickerModel.rows
                ScrollBar.vertical: ScrollBar {}
                delegate: Loader {
                    required property var modelData
                    width: ListView.view.width
                    sourceComponent: modelData.kind === "header" ? headerRow : applicationRow
                    property var row: modelData
                }
            }
            SovriEmptyState {
                anchors.fill: parent
                visible: pickerModel.isEmpty
                title: sheet.t(QT_TRANSLATE_NOOP("Localizable", "没有匹配的应用"))
                reduceMotion: App.accessibility.reduceMotion
            }
        }
    }

    Component {
        id: headerRow
        Text {
            text: sheet.sectionTitle(parent ? parent.row.section : "")
            textFormat: Text.PlainText
            font: SovriTheme.labelFont
            color: SovriTheme.textSecondary
            topPadding: 10
            bottomPadding: 4
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }
    Component {
        id: applicationRow
        AbstractButton {
            id: rowButton
            readonly property var row: parent ? parent.row : ({})
            objectName: "pickerRow-" + row.bundleIdentifier
            implicitHeight: 40
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: row.name
            Accessible.onPressAction: sheet.picked(pickerModel.application(row.bundleIdentifier))
            ToolTip.visible: hovered
            ToolTip.delay: 800
            ToolTip.text: row.bundleIdentifier
            onClicked: sheet.picked(pickerModel.application(row.bundleIdentifier))
            background: Rectangle {
                radius: 6
                color: rowButton.hovered ? SovriTheme.hoverBackground : "transparent"
            }
            contentItem: RowLayout {
                spacing: 10
                SovriAppIcon {
                    bundleIdentifier: rowButton.row.bundleIdentifier
                    name: rowButton.row.name
                    size: 28
                    Layout.leftMargin: 6
                }
                Text {
                    Layout.fillWidth: true
                    text: rowButton.row.name
                    textFormat: Text.PlainText
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                    elide: Text.ElideRight
                }
            }
        }
    }
}
