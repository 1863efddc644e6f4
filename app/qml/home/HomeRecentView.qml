import QtQuick
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The latest results, newest first; a row opens the history page, its copy button copies.
ColumnLayout {
    id: recent

    property string uiLocale: Localization.locale

    function openHistory() {
        if (Session.destination !== "history")
            Session.destination = "history"
    }

    objectName: "homeRecent"
    spacing: 0

    SovriSectionHeader {
        Layout.fillWidth: true
        Layout.topMargin: 10
        Layout.bottomMargin: 6
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "最近"), recent.uiLocale)
        actionTitle: Localization.text(QT_TRANSLATE_NOOP("Localizable", "全部历史"), recent.uiLocale)
        action: recent.openHistory
    }
    Repeater {
        model: Session.recentHistoryEntries
        delegate: HomeRecentRow {
            Layout.fillWidth: true
            uiLocale: recent.uiLocale
            onOpen: recent.openHistory()
        }
    }
}
