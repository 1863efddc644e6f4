import QtQuick
import QtQuick.Controls
import Sovri
import Sovri.Kit

// The left column: the visible entries grouped by day under pinned day titles, the selection
// (arrow keys while focused), scrolling just far enough to show the selected row, and the next
// page asked for whenever the footer comes within a screen of the visible area.
ListView {
    id: list
    required property var page
    required property var session
    readonly property bool footerNear: footerItem !== null && footerItem.height > 0
                                       && footerItem.y - contentY < height * 2

    objectName: "historyList"
    model: page.visibleEntries
    clip: true
    activeFocusOnTab: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    leftMargin: 10
    rightMargin: 10
    bottomMargin: 16
    Accessible.role: Accessible.List
    Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "历史"), Localization.locale)
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

    section.property: "dayKey"
    section.criteria: ViewSection.FullString
    section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
    section.delegate: HistoryGroupHeader {
        required property string section
        width: list.width - list.leftMargin - list.rightMargin
        title: (Localization.locale, list.page.entries.dayTitle(section))
    }

    delegate: HistoryRow {
        width: list.width - list.leftMargin - list.rightMargin
        isSelected: entryID === list.page.displayedID
        onClicked: {
            list.forceActiveFocus()
            list.page.select(entryID)
        }
        onMenuRequested: function (at) {
            menu.entryID = entryID
            menu.popup(this, at.x, at.y)
        }
    }

    footer: Item {
        width: list.width - list.leftMargin - list.rightMargin
        height: list.session.isLoadingHistoryPage || list.session.historyHasMore ? 34 : 0
        BusyIndicator {
            anchors.centerIn: parent
            visible: list.session.isLoadingHistoryPage
            running: visible
            width: 20
            height: 20
            Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "正在加载更多"), Localization.locale)
        }
    }

    Keys.onUpPressed: function (event) { event.accepted = list.page.moveSelection(-1) }
    Keys.onDownPressed: function (event) { event.accepted = list.page.moveSelection(1) }

    Connections {
        target: list.page
        function onSelectionChanged() {
            if (list.page.selectedID !== "" && list.page.displayedRow >= 0)
                list.positionViewAtIndex(list.page.displayedRow, ListView.Contain)
        }
    }

    HistoryPaging {
        session: list.session
        footerInView: list.footerNear
    }

    HistoryEntryMenuItems {
        id: menu
        page: list.page
        session: list.session
    }
}
