#pragma once

#include "app/history/HistoryListModel.h"
#include "app/history/HistoryPaging.h"
#include "app/presentation/HistoryPresentation.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace sovri {

class AppSession;

// The history page's state over the session: the tab, the search text (sent 0.2 s after the last
// edit), the selection and the entry shown (the selected one when visible, else the first
// visible), the deletion waiting for its confirmation and the selection's move to a neighbour,
// and which of list, loading and empty state the page shows. Starts from the session's last
// search and mode when the page is made. User-interface thread only.
class HistoryPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    Q_PROPERTY(QString locale READ localeName WRITE setLocaleName NOTIFY localeChanged)
    // By case name: all, dictation, translation, failed.
    Q_PROPERTY(QString tab READ tabName WRITE setTabName NOTIFY tabChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedID READ selectedID NOTIFY selectionChanged)
    Q_PROPERTY(QString displayedID READ displayedID NOTIFY displayedChanged)
    // The displayed entry's row among the visible ones; -1 without one.
    Q_PROPERTY(int displayedRow READ displayedRow NOTIFY displayedChanged)
    Q_PROPERTY(QString pendingDeletionID READ pendingDeletionID NOTIFY pendingDeletionChanged)
    // The rows the list shows: the loaded entries, on the failed tab only the failed ones.
    Q_PROPERTY(QAbstractItemModel* visibleEntries READ visibleEntries CONSTANT)
    Q_PROPERTY(sovri::HistoryListModel* entries READ entries CONSTANT)
    // "list", "loading" or "empty".
    Q_PROPERTY(QString content READ content NOTIFY contentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY contentChanged)
    Q_PROPERTY(QString emptyHint READ emptyHint NOTIFY contentChanged)

public:
    // The pause between the last edit of the search and its load.
    static constexpr int searchDelayMilliseconds = 200;

    explicit HistoryPageModel(QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    QString localeName() const { return m_entries->localeName(); }
    void setLocaleName(const QString& name);
    QString tabName() const;
    void setTabName(const QString& name);
    HistoryTab tab() const { return m_tab; }
    QStringList tabs() const;
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    const QString& selectedID() const { return m_selectedID; }
    QString displayedID() const { return m_displayedID; }
    int displayedRow() const { return m_displayedRow; }
    QString pendingDeletionID() const;
    QAbstractItemModel* visibleEntries() const { return m_visible; }
    HistoryListModel* entries() const { return m_entries; }
    QString content() const;
    QString emptyTitle() const;
    QString emptyHint() const;

    Q_INVOKABLE QString tabTitle(const QString& tab) const;
    Q_INVOKABLE void select(const QString& id);
    // The arrow keys: true when handled.
    Q_INVOKABLE bool moveSelection(int delta);
    Q_INVOKABLE void requestDelete(const QString& id);
    // The dialog's "删除": the selection moves to the neighbour when the entry is the one shown,
    // then the session deletes it.
    Q_INVOKABLE void confirmDeletion();
    Q_INVOKABLE void cancelDeletion();
    // The entry menu of one entry: copyRaw, reprocess, exportRecording (booleans); empty when the
    // entry is not loaded.
    Q_INVOKABLE QVariantMap menuItems(const QString& id) const;
    // Copy and copy raw write the stored text exactly, after clearing the clipboard.
    Q_INVOKABLE void copyFinalText(const QString& id) const;
    Q_INVOKABLE void copyRawText(const QString& id) const;

signals:
    void sessionChanged();
    void localeChanged();
    void tabChanged();
    void searchTextChanged();
    void selectionChanged();
    void displayedChanged();
    void pendingDeletionChanged();
    void contentChanged();

private:
    void load();
    void refreshDisplayed();
    QString visibleID(int row) const;
    static void copyText(const QString& text);

    QPointer<AppSession> m_session;
    HistoryListModel* const m_entries;
    QSortFilterProxyModel* const m_visible;
    HistoryPaging* const m_failedPaging;
    HistoryTab m_tab = HistoryTab::all;
    QString m_searchText;
    QString m_selectedID;
    QString m_displayedID;
    int m_displayedRow = -1;
    std::optional<HistoryEntry> m_entryPendingDeletion;
    QTimer m_searchDelay;
    bool m_complete = false;
    QString m_lastContent;
};

}  // namespace sovri
