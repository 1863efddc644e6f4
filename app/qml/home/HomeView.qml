import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The home page: the usage figures of the chosen range with the week chart, the shortcuts and
// microphone, the latest results and the recently learned entries; before the first dictation,
// only the invitation to try one. The range lives as long as the page.
Item {
    id: home

    readonly property string uiLocale: Localization.locale
    // A UsageRange case name; a page built afresh starts at today.
    property string range: "today"
    readonly property var ranges: [
        { name: "today", key: QT_TRANSLATE_NOOP("Localizable", "今天") },
        { name: "lastSevenDays", key: QT_TRANSLATE_NOOP("Localizable", "7 天") },
        { name: "allTime", key: QT_TRANSLATE_NOOP("Localizable", "全部") }
    ]
    readonly property string rangeTitle: Localization.text(ranges.find(r => r.name === range).key, uiLocale)
    readonly property var statistics: Session.usageStatistics
    readonly property var summary: range === "lastSevenDays" ? statistics.lastSevenDays
                                   : range === "allTime" ? statistics.allTime : statistics.today
    readonly property bool isEmpty: Session.historyUsageCount === 0
    readonly property var stripActions: [
        { action: "dictate", title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "听写"), uiLocale) },
        { action: "translate", title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "翻译"), uiLocale) },
        { action: "pasteLastResult", title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "粘贴上一次"), uiLocale) }
    ]

    // The range picker, centred in the window's toolbar.
    property Component toolbarContent: Component {
        HomeRangePicker {
            ranges: home.ranges
            selected: home.range
            uiLocale: home.uiLocale
            onChosen: name => home.range = name
        }
    }

    ScrollView {
        id: scroll
        objectName: "homeScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        contentHeight: home.isEmpty ? availableHeight : dashboard.implicitHeight
        ScrollBar.vertical.policy: home.isEmpty ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded
        background: Rectangle { color: SovriTheme.windowBackground }

        SovriEmptyState {
            objectName: "homeEmpty"
            visible: home.isEmpty
            width: scroll.availableWidth
            height: scroll.availableHeight
            title: HomePresentation.tryItText(Session.preferences.hotkeys, home.uiLocale)
            reduceMotion: App.accessibility.reduceMotion
        }

        Item {
            id: dashboard
            objectName: "homeDashboard"
            visible: !home.isEmpty
            width: scroll.availableWidth
            implicitHeight: column.implicitHeight + 6 + 24

            ColumnLayout {
                id: column
                objectName: "homeColumn"
                // At most 880 with its padding, centred.
                width: Math.min(880, dashboard.width) - 56
                x: (dashboard.width - Math.min(880, dashboard.width)) / 2 + 28
                y: 6
                spacing: 0

                HomeHeroView {
                    Layout.fillWidth: true
                    summary: home.summary
                    rangeTitle: home.rangeTitle
                    dailyWords: home.statistics.dailyWords
                    uiLocale: home.uiLocale
                }
                HomeStripView {
                    Layout.fillWidth: true
                    actions: home.stripActions
                    uiLocale: home.uiLocale
                }
                HomeRecentView {
                    Layout.fillWidth: true
                    uiLocale: home.uiLocale
                }
                HomeLearnedView {
                    Layout.fillWidth: true
                    visible: Session.recentlyLearnedEntries.length > 0
                    uiLocale: home.uiLocale
                }
            }
        }
    }
}
