import QtQuick
import QtQuick.Shapes
import Sovri
import Sovri.Kit

// Words per day over the last seven days, today last in the accent colour. To assistive
// technology one element that reads every day.
Column {
    id: chart

    property var dailyWords: []
    property real chartHeight: 64
    property string uiLocale: Localization.locale

    objectName: "weekChart"
    spacing: 8
    Accessible.role: Accessible.Chart
    Accessible.name: model.accessibleLabel

    HomeWeekChartModel {
        id: model
        dailyWords: chart.dailyWords
        chartHeight: chart.chartHeight
        locale: chart.uiLocale
    }

    readonly property real barWidth: model.count > 0 ? (width - 10 * (model.count - 1)) / model.count : 0

    Row {
        objectName: "bars"
        width: chart.width
        height: chart.chartHeight
        spacing: 10

        Repeater {
            model: model
            delegate: Item {
                required property real barHeight
                required property bool isToday

                width: chart.barWidth
                height: chart.chartHeight

                // Rounded 4 at the top and 2 at the bottom: Rectangle has one radius for all.
                Shape {
                    id: bar
                    objectName: "bar"
                    readonly property real barW: Math.max(0, parent.width)
                    readonly property real barH: barHeight
                    readonly property real topRadius: Math.min(4, barW / 2, barH / 2)
                    readonly property real bottomRadius: Math.min(2, barW / 2, barH / 2)

                    anchors.bottom: parent.bottom
                    width: barW
                    height: barH
                    antialiasing: true
                    Accessible.ignored: true

                    ShapePath {
                        strokeWidth: -1
                        fillColor: isToday ? SovriTheme.accent : SovriTheme.chartBar
                        PathSvg {
                            path: {
                                const w = bar.barW, h = bar.barH, t = bar.topRadius, b = bar.bottomRadius
                                return "M " + t + " 0 L " + (w - t) + " 0 A " + t + " " + t + " 0 0 1 " + w + " " + t
                                    + " L " + w + " " + (h - b) + " A " + b + " " + b + " 0 0 1 " + (w - b) + " " + h
                                    + " L " + b + " " + h + " A " + b + " " + b + " 0 0 1 0 " + (h - b)
                                    + " L 0 " + t + " A " + t + " " + t + " 0 0 1 " + t + " 0 Z"
                            }
                        }
                    }
                }
            }
        }
    }
    Row {
        width: chart.width
        spacing: 10

        Repeater {
            model: model
            delegate: Text {
                required property string dayLabel

                width: chart.barWidth
                text: dayLabel
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: Math.floor(SovriTheme.captionFont.pixelSize * 0.8)
                font.family: SovriTheme.captionFont.family
                font.pixelSize: SovriTheme.captionFont.pixelSize
                font.weight: SovriTheme.captionFont.weight
                font.letterSpacing: -0.15
                color: SovriTheme.textTertiary
                Accessible.ignored: true
            }
        }
    }
}
