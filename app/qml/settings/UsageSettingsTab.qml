import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit
import "SettingsText.js" as SettingsText

// AI usage of today, 7 or 30 days: cost, tokens and requests, tokens per day, the breakdowns by
// feature and by model (each model with its price sheet), and clearing the records. The records
// are read when the tab is shown and when the range changes; prices apply as they are saved.
Item {
    id: tab

    readonly property string uiLocale: Localization.locale
    readonly property alias report: report
    property string priceTarget: ""

    function tr(key) { return Localization.text(key, tab.uiLocale) }

    implicitWidth: 620
    implicitHeight: 580

    UsageReportModel {
        id: report
        objectName: "usageReport"
        session: Session
        locale: tab.uiLocale
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: form
            x: 24
            y: 16
            width: tab.width - 48
            spacing: 14

            // Range.
            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: ranges.implicitWidth + 4
                implicitHeight: 28
                radius: 7
                color: SovriTheme.controlFill
                Accessible.role: Accessible.Grouping
                Accessible.name: tab.tr(QT_TRANSLATE_NOOP("Localizable", "范围"))
                Row {
                    id: ranges
                    anchors.centerIn: parent
                    Repeater {
                        model: [
                            { value: "day", title: QT_TRANSLATE_NOOP("Localizable", "今天") },
                            { value: "week", title: QT_TRANSLATE_NOOP("Localizable", "7 天") },
                            { value: "month", title: QT_TRANSLATE_NOOP("Localizable", "30 天") }
                        ]
                        delegate: AbstractButton {
                            id: rangeButton
                            required property var modelData
                            readonly property bool chosen: report.range === modelData.value
                            objectName: "range-" + modelData.value
                            width: Math.max(72, rangeLabel.implicitWidth + 24)
                            height: 24
                            checkable: true
                            checked: chosen
                            text: tab.tr(modelData.title)
                            Accessible.role: Accessible.RadioButton
                            Accessible.name: text
                            onClicked: report.range = modelData.value
                            background: Rectangle {
                                radius: 6
                                color: rangeButton.chosen ? SovriTheme.cardBackground : "transparent"
                                border.width: rangeButton.chosen ? 1 : 0
                                border.color: SovriTheme.border
                            }
                            contentItem: Text {
                                id: rangeLabel
                                text: rangeButton.text
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                font: SovriTheme.bodyMediumFont
                                color: SovriTheme.textPrimary
                            }
                        }
                    }
                }
            }

            SovriEmptyState {
                objectName: "usageEmpty"
                visible: report.hasLoaded && report.requests === 0
                Layout.fillWidth: true
                Layout.preferredHeight: 220
                title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "还没有 AI 用量"))
            }

            ColumnLayout {
                objectName: "usageFigures"
                visible: report.hasLoaded && report.requests > 0
                Layout.fillWidth: true
                spacing: 14

                SettingsSection {
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        Layout.bottomMargin: 4
                        spacing: 16
                        UsageStat {
                            title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "费用（估算）"))
                            value: report.costText
                        }
                        UsageStat {
                            title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "Token"))
                            value: report.tokensText
                        }
                        UsageStat {
                            objectName: "requestsStat"
                            title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "请求"))
                            value: report.requestsText
                            detail: report.failedRequests > 0
                                ? "· " + SettingsText.fill(tab.tr(QT_TRANSLATE_NOOP("Localizable", "失败 %1")),
                                                           [Number(report.failedRequests).toLocaleString(Qt.locale(tab.uiLocale === "en" ? "en_US" : "zh_CN"), "f", 0)])
                                : ""
                        }
                    }
                }

                SettingsSection {
                    visible: report.range !== "day"
                    UsageChart {
                        Layout.fillWidth: true
                        Layout.preferredHeight: 140
                        Layout.topMargin: 6
                        Layout.bottomMargin: 6
                    }
                }

                SettingsSection {
                    title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "按功能"))
                    Repeater {
                        model: report.features
                        delegate: RowLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            Layout.preferredHeight: 28
                            Text {
                                text: tab.tr(modelData.title)
                                textFormat: Text.PlainText
                                font: SovriTheme.bodyFont
                                color: SovriTheme.textPrimary
                            }
                            Item { Layout.fillWidth: true }
                            Text {
                                text: modelData.summary
                                textFormat: Text.PlainText
                                font: SovriTheme.bodyFont
                                color: SovriTheme.textSecondary
                            }
                        }
                    }
                }

                SettingsSection {
                    title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "按模型"))
                    Repeater {
                        model: report.models
                        delegate: RowLayout {
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            Layout.preferredHeight: 34
                            spacing: 10
                            Text {
                                Layout.fillWidth: true
                                text: modelData.modelIdentifier
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font: SovriTheme.bodyFont
                                color: SovriTheme.textPrimary
                            }
                            Text {
                                text: modelData.summary
                                textFormat: Text.PlainText
                                font: SovriTheme.bodyFont
                                color: SovriTheme.textSecondary
                            }
                            SovriButton {
                                objectName: "price-" + index
                                kind: "secondary"
                                text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "价格…"))
                                onClicked: tab.priceTarget = modelData.modelIdentifier
                            }
                        }
                    }
                }

                SettingsSection {
                    AbstractButton {
                        id: clearButton
                        objectName: "clearUsage"
                        Layout.preferredHeight: 30
                        hoverEnabled: true
                        text: tab.tr(QT_TRANSLATE_NOOP("Localizable", "清除用量记录…"))
                        onClicked: clearConfirmation.open()
                        background: Item {}
                        contentItem: Text {
                            text: clearButton.text
                            textFormat: Text.PlainText
                            verticalAlignment: Text.AlignVCenter
                            font: SovriTheme.bodyMediumFont
                            color: SovriTheme.red
                        }
                    }
                }
            }
        }
    }

    SettingsConfirmation {
        id: clearConfirmation
        objectName: "clearUsageConfirmation"
        title: tab.tr(QT_TRANSLATE_NOOP("Localizable", "清除用量记录？"))
        message: tab.tr(QT_TRANSLATE_NOOP("Localizable", "这台电脑上的 AI 用量记录会被删除，无法恢复。"))
        actionText: tab.tr(QT_TRANSLATE_NOOP("Localizable", "清除"))
        cancelText: tab.tr(QT_TRANSLATE_NOOP("Localizable", "取消"))
        destructive: true
        onConfirmed: report.clear()
    }

    Loader {
        id: priceSheet
        active: tab.priceTarget !== ""
        sourceComponent: ModelPriceEditor {
            modelIdentifier: tab.priceTarget
            onClosed: tab.priceTarget = ""
        }
    }

    // One summary figure.
    component UsageStat: ColumnLayout {
        id: stat
        property string title
        property string value
        property string detail: ""
        // Three equal columns, however long the figures.
        readonly property real columnWidth: (form.width - 28 - 32) / 3
        Layout.fillWidth: true
        Layout.preferredWidth: columnWidth
        Layout.minimumWidth: 0
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: title + " " + value + (detail !== "" ? " " + detail : "")
        Text {
            text: stat.title
            textFormat: Text.PlainText
            font: SovriTheme.captionFont
            color: SovriTheme.textSecondary
        }
        RowLayout {
            id: valueRow
            Layout.fillWidth: true
            spacing: 4
            // The figure at its full size: what the row asks for; its line's height at any size.
            TextMetrics {
                id: fullValue
                font: SovriTheme.statFont
                text: stat.value
            }
            FontMetrics {
                id: statLine
                font: SovriTheme.statFont
            }
            // One line, the font shrinking to half its size to fit beside the detail.
            Text {
                objectName: "usageStatValue"
                Layout.preferredWidth: Math.ceil(fullValue.advanceWidth) + 1
                // From the column's share, not from the laid-out widths, which follow this one.
                Layout.maximumWidth: Math.max(0, stat.columnWidth
                    - (detailText.visible ? detailText.implicitWidth + valueRow.spacing : 0))
                Layout.minimumWidth: 0
                Layout.preferredHeight: Math.ceil(statLine.height)
                verticalAlignment: Text.AlignBottom
                text: stat.value
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                font: SovriTheme.statFont
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.ceil(SovriTheme.statFont.pixelSize / 2)
                color: SovriTheme.textPrimary
            }
            Text {
                id: detailText
                visible: stat.detail !== ""
                Layout.alignment: Qt.AlignBottom
                Layout.bottomMargin: 6
                text: stat.detail
                textFormat: Text.PlainText
                font: SovriTheme.captionFont
                color: SovriTheme.textSecondary
            }
        }
    }

    // Tokens per day: a bar per day over marks of the token axis.
    component UsageChart: Item {
        id: chart
        objectName: "usageChart"
        readonly property real axisWidth: 44
        readonly property real labelHeight: 16
        readonly property real plotHeight: height - labelHeight

        Repeater {
            model: report.axisMarks
            delegate: Item {
                required property var modelData
                y: chart.plotHeight * (1 - modelData.fraction)
                width: chart.width
                Rectangle {
                    x: chart.axisWidth
                    width: chart.width - chart.axisWidth
                    height: 1
                    color: SovriTheme.border
                }
                Text {
                    width: chart.axisWidth - 6
                    y: -height / 2
                    horizontalAlignment: Text.AlignRight
                    text: modelData.label
                    textFormat: Text.PlainText
                    font: SovriTheme.footnoteFont
                    color: SovriTheme.textTertiary
                }
            }
        }
        Row {
            id: barRow
            objectName: "usageBars"
            x: chart.axisWidth
            width: chart.width - chart.axisWidth
            height: chart.height
            readonly property real slot: width / Math.max(1, report.bars.length)
            Repeater {
                model: report.bars
                delegate: Item {
                    required property var modelData
                    width: barRow.slot
                    height: barRow.height
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.max(2, barRow.slot * 0.6)
                        height: chart.plotHeight * modelData.fraction
                        y: chart.plotHeight - height
                        radius: 2
                        color: SovriTheme.accent
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: chart.plotHeight + 2
                        text: modelData.label
                        textFormat: Text.PlainText
                        font: SovriTheme.footnoteFont
                        color: SovriTheme.textTertiary
                    }
                }
            }
        }
    }
}
