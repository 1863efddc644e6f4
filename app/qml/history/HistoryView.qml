import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Sovri
import Sovri.Kit

// The history page: search and tabs in the window's toolbar, the list with the entry shown beside
// it, or the loading indicator, or the empty state; a deletion is confirmed first. Made afresh each
// time the page is shown, from the session's last search and mode.
Item {
    id: root
    property var session: Session
    readonly property string uiLocale: Localization.locale
    readonly property alias page: pageModel

    // The header's items: the search field and the tabs.
    property Component toolbarContent: Component {
        RowLayout {
            spacing: 12
            TextField {
                id: search
                objectName: "historySearchField"
                Layout.preferredWidth: 220
                placeholderText: Localization.text(QT_TRANSLATE_NOOP("Localizable", "搜索历史"), root.uiLocale)
                Accessible.name: placeholderText
                text: pageModel.searchText
                font: SovriTheme.bodyFont
                selectByMouse: true
                onTextEdited: pageModel.searchText = text
            }
            HistorySegmentedControl {
                objectName: "historyTabs"
                values: pageModel.tabs
                titles: (root.uiLocale, pageModel.tabs.map(function (tab) { return pageModel.tabTitle(tab) }))
                current: pageModel.tab
                label: Localization.text(QT_TRANSLATE_NOOP("Localizable", "历史类型"), root.uiLocale)
                onPicked: function (value) { pageModel.tab = value }
            }
        }
    }

    objectName: "historyPage"
    Accessible.role: Accessible.Pane
    Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "历史"), uiLocale)

    HistoryPageModel {
        id: pageModel
        session: root.session
        locale: root.uiLocale
    }

    Rectangle {
        anchors.fill: parent
        color: SovriTheme.windowBackground
    }

    Loader {
        anchors.fill: parent
        active: pageModel.content === "list"
        sourceComponent: RowLayout {
            spacing: 0
            HistoryListView {
                Layout.preferredWidth: 360
                Layout.fillHeight: true
                page: pageModel
                session: root.session
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: SovriTheme.border
            }
            HistoryDetailView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                page: pageModel
                session: root.session
                entryID: pageModel.displayedID
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pageModel.content === "loading"
        running: visible
        Accessible.name: Localization.text(QT_TRANSLATE_NOOP("Localizable", "正在加载历史记录"), root.uiLocale)
    }

    SovriEmptyState {
        objectName: "historyEmptyState"
        anchors.fill: parent
        anchors.margins: 24
        visible: pageModel.content === "empty"
        title: pageModel.emptyTitle
        hint: pageModel.emptyHint
        reduceMotion: true
    }

    Dialog {
        id: confirmation
        objectName: "historyDeleteDialog"
        anchors.centerIn: parent
        modal: true
        title: Localization.text(QT_TRANSLATE_NOOP("Localizable", "删除这条记录？"), root.uiLocale)
        Label {
            text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "这条记录和它的录音会被永久删除。"), root.uiLocale)
            wrapMode: Text.Wrap
            font: SovriTheme.bodyFont
        }
        footer: DialogButtonBox {
            Button {
                objectName: "historyDeleteConfirm"
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "删除"), root.uiLocale)
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    pageModel.confirmDeletion()
                    confirmation.close()
                }
            }
            Button {
                objectName: "historyDeleteCancel"
                text: Localization.text(QT_TRANSLATE_NOOP("Localizable", "取消"), root.uiLocale)
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
        onRejected: pageModel.cancelDeletion()
        onClosed: pageModel.cancelDeletion()
    }
    Connections {
        target: pageModel
        function onPendingDeletionChanged() {
            if (pageModel.pendingDeletionID !== "")
                confirmation.open()
        }
    }
}
