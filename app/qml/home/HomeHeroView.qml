import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The four usage figures of the chosen range, with the week chart beside them when it fits at
// its narrowest (figures + 28 + 180), else below them; the figures are never cut.
Item {
    id: hero

    property var summary
    property string rangeTitle: ""
    property var dailyWords: []
    property string uiLocale: Localization.locale
    readonly property bool wide: figures.implicitWidth + 28 + 180 <= width

    objectName: "homeHero"
    implicitWidth: figures.implicitWidth
    implicitHeight: 10 + area.height + 22 + 1

    Item {
        id: area
        y: 10
        width: hero.width
        height: hero.wide ? Math.max(figures.implicitHeight, chart.implicitHeight)
                          : figures.implicitHeight + 20 + chart.implicitHeight

        Row {
            id: figures
            objectName: "figures"
            y: hero.wide ? area.height - implicitHeight : 0
            spacing: 36

            HomeStat {
                anchors.bottom: parent.bottom
                rangeTitle: hero.rangeTitle
                value: HomePresentation.integer(hero.summary.totalWords, hero.uiLocale)
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "字"), hero.uiLocale)
            }
            HomeStat {
                anchors.bottom: parent.bottom
                rangeTitle: hero.rangeTitle
                value: HomePresentation.durationValue(hero.summary.totalDuration)
                unit: HomePresentation.durationUnit(hero.summary.totalDuration, hero.uiLocale)
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "口述"), hero.uiLocale)
            }
            HomeStat {
                anchors.bottom: parent.bottom
                rangeTitle: hero.rangeTitle
                value: HomePresentation.durationValue(hero.summary.savedSeconds)
                unit: HomePresentation.durationUnit(hero.summary.savedSeconds, hero.uiLocale)
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "比打字省下"), hero.uiLocale)
            }
            HomeStat {
                anchors.bottom: parent.bottom
                rangeTitle: hero.rangeTitle
                value: HomePresentation.integer(hero.summary.averageWordsPerMinute, hero.uiLocale)
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "字 / 分钟"), hero.uiLocale)
            }
        }

        // Wide: at most 280 and at least 180, centred in the space the figures leave, at the
        // trailing edge. Narrow: the full width below the figures.
        Item {
            id: chartFrame
            x: hero.wide ? figures.implicitWidth + 28 + Math.max(0, area.width - figures.implicitWidth - 28 - 280) : 0
            y: hero.wide ? area.height - chart.implicitHeight : figures.implicitHeight + 20
            width: hero.wide ? Math.min(280, area.width - figures.implicitWidth - 28) : area.width
            height: chart.implicitHeight

            HomeWeekChart {
                id: chart
                width: parent.width
                chartHeight: 64
                dailyWords: hero.dailyWords
                uiLocale: hero.uiLocale
            }
        }
    }

    Rectangle {
        objectName: "heroDivider"
        anchors.bottom: parent.bottom
        width: hero.width
        height: 1
        color: SovriTheme.border
    }
}
