import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The right-hand pane: one entry in full. Header with copy and more actions, the switch between
// result, comparison and raw text, the text, the facts of how it was made, and the recording.
ScrollView {
    id: root
    required property var page
    required property var session
    property string entryID: ""
    readonly property string uiLocale: Localization.locale
    readonly property alias detail: model

    objectName: "historyDetail"
    clip: true
    contentWidth: availableWidth
    ScrollBar.vertical.policy: ScrollBar.AsNeeded

    component RowLabel: Text {
        Layout.alignment: Qt.AlignTop | Qt.AlignLeft
        textFormat: Text.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.textMuted
    }
    component RowValue: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        textFormat: TextEdit.PlainText
        font: SovriTheme.captionFont
        color: SovriTheme.textPrimary
    }

    HistoryDetailModel {
        id: model
        session: root.session
        entryID: root.entryID
        locale: root.uiLocale
    }

    function label(key) { return Localization.text(key, root.uiLocale) }
    readonly property var modeKeys: ({
        "result": QT_TRANSLATE_NOOP("Localizable", "结果"),
        "diff": QT_TRANSLATE_NOOP("Localizable", "对比原文"),
        "raw": QT_TRANSLATE_NOOP("Localizable", "原文")
    })
    function renderText() {
        model.render(textArea.textDocument, {
            primary: SovriTheme.textPrimary, secondary: SovriTheme.textSecondary, muted: SovriTheme.textTertiary,
            accentText: SovriTheme.accentText, accentTint: SovriTheme.accentTint
        })
    }
    Connections {
        target: model
        function onEntryChanged() { root.renderText() }
        function onModeChanged() { root.renderText() }
        function onTextsChanged() { root.renderText() }
    }
    Connections {
        target: SovriTheme
        function onDarkChanged() { root.renderText() }
    }
    Component.onCompleted: renderText()

    ColumnLayout {
        width: root.availableWidth
        spacing: 0

        // Header
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 18
            spacing: 10
            SovriAppIcon {
                size: 28
                bundleIdentifier: model.bundleIdentifier
                name: model.applicationName
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    Layout.fillWidth: true
                    text: model.applicationName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: SovriTheme.bodyMediumFont
                    color: SovriTheme.textPrimary
                }
                Text {
                    objectName: "historySummary"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: model.summaryLine
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: SovriTheme.footnoteFont
                    color: SovriTheme.textMuted
                }
            }
            SovriButton {
                objectName: "historyCopyButton"
                kind: "secondary"
                text: root.label(QT_TRANSLATE_NOOP("Localizable", "复制"))
                onClicked: root.page.copyFinalText(root.entryID)
            }
            SovriIconButton {
                id: more
                objectName: "historyMoreButton"
                implicitWidth: 28
                implicitHeight: 28
                systemName: "ellipsis"
                help: root.label(QT_TRANSLATE_NOOP("Localizable", "更多操作"))
                background: Rectangle { radius: 14; color: more.hovered ? SovriTheme.controlFillHover : SovriTheme.controlFill }
                onClicked: {
                    menu.entryID = root.entryID
                    menu.popup(more, 0, more.height + 4)
                }
            }
        }

        HistorySegmentedControl {
            objectName: "historyModeSwitch"
            Layout.leftMargin: 24
            Layout.topMargin: 16
            values: model.availableModes
            titles: model.availableModes.map(function (m) { return root.label(root.modeKeys[m]) })
            current: model.effectiveMode
            label: root.label(QT_TRANSLATE_NOOP("Localizable", "显示内容"))
            onPicked: function (value) { model.mode = value }
        }

        TextEdit {
            id: textArea
            objectName: "historyText"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 14
            Layout.bottomMargin: 16
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: SovriTheme.bodyLargeFont
            color: SovriTheme.textPrimary
            selectionColor: SovriTheme.accentTint
            selectedTextColor: SovriTheme.textPrimary
            Accessible.name: model.effectiveMode === "diff" ? model.diffAccessibleText : getText(0, length)
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            implicitHeight: 1
            color: SovriTheme.border
        }

        GridLayout {
            objectName: "historyFacts"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            columns: 2
            columnSpacing: 16
            rowSpacing: 8

            RowLabel { text: root.label(QT_TRANSLATE_NOOP("Localizable", "处理")) }
            RowValue { objectName: "historyRoute"; text: model.routeTitle }

            RowLabel { visible: model.showsTiming; text: root.label(QT_TRANSLATE_NOOP("Localizable", "耗时")) }
            HistoryTimingView {
                visible: model.showsTiming
                Layout.fillWidth: true
                totalText: model.timingTotalText
                breakdownText: model.timingBreakdownText
                shares: model.timingShares
            }

            RowLabel { visible: model.showsStartup; text: root.label(QT_TRANSLATE_NOOP("Localizable", "按键到可以说话")) }
            HistoryStartupTimingView {
                visible: model.showsStartup
                Layout.fillWidth: true
                text: model.startupText
                breakdownText: model.startupBreakdownText
            }

            RowLabel { visible: model.windowTitle !== null; text: root.label(QT_TRANSLATE_NOOP("Localizable", "窗口")) }
            RowValue { visible: model.windowTitle !== null; text: model.windowTitle !== null ? model.windowTitle : "" }

            RowLabel { visible: model.sentContextText !== null; text: root.label(QT_TRANSLATE_NOOP("Localizable", "发送给 AI")) }
            RowValue { visible: model.sentContextText !== null; text: model.sentContextText !== null ? model.sentContextText : "" }
        }

        HistoryAudioRow {
            visible: model.recordingURL.toString() !== ""
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            detail: model
            url: model.recordingURL
        }

        Item { implicitHeight: 24 }
    }

    HistoryEntryMenuItems {
        id: menu
        page: root.page
        session: root.session
    }
}
