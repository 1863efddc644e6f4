/*
 * Decides what the history page shows: a filter model sits over the loaded entries, and
 * refreshDisplayed() works out the displayed entry and the page state from it. Changes of tab,
 * selection, session and visible rows all lead there. Searches and tab switches ask the session to
 * load, and the page then follows the session's signals and list. Those loads are held back until
 * componentComplete(), so properties set while QML builds the page do not start them.
 */
#include "app/history/HistoryPageModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/session/AppSession.h"
#include "core/model/preferences/HistoryRetention.h"

#include <QClipboard>
#include <QGuiApplication>

namespace sovri {

HistoryPageModel::HistoryPageModel(QObject* parent)
    : QObject(parent),
      m_entries(new HistoryListModel(this)),
      m_visible(new QSortFilterProxyModel(this)),
      m_failedPaging(new HistoryPaging(this))
{
    m_visible->setSourceModel(m_entries);
    m_visible->setFilterRole(HistoryListModel::IsFailedRole);
    // Each start() restarts the pause, so a burst of edits ends in one load().
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(searchDelayMilliseconds);
    connect(&m_searchDelay, &QTimer::timeout, this, &HistoryPageModel::load);
    // These two signals share a signature and fit in one loop; modelReset and layoutChanged have
    // others and are connected separately.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_visible, signal, this, &HistoryPageModel::refreshDisplayed);
    connect(m_visible, &QAbstractItemModel::modelReset, this, &HistoryPageModel::refreshDisplayed);
    connect(m_visible, &QAbstractItemModel::layoutChanged, this, &HistoryPageModel::refreshDisplayed);
}

void HistoryPageModel::componentComplete()
{
    m_complete = true;
    if (m_session) {
        setSearchText(m_session->historySearch());
        // Assigned directly instead of through setTabName(), which would load at once. The timer
        // started below, restarted if the search text already started it, makes this a single
        // load.
        m_tab = HistoryPresentation::tabFor(m_session->historyModeFilter());
        emit tabChanged();
        refreshDisplayed();
    }
    // The page came into view: its first load waits as long as a search does.
    m_searchDelay.start();
}

QObject* HistoryPageModel::sessionObject() const
{
    return m_session;
}

void HistoryPageModel::setSessionObject(QObject* object)
{
    auto* session = qobject_cast<AppSession*>(object);
    if (m_session == session)
        return;
    // Removes the connections made below for the previous session, whose signals would otherwise
    // keep refreshing this page.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    // Set before the list model gets the session: its reset passes through the filter into
    // refreshDisplayed(), which reads m_session.
    m_session = session;
    m_entries->setSession(session);
    m_failedPaging->setSession(session);
    if (session) {
        const auto content = [this] { refreshDisplayed(); };
        connect(session, &AppSession::isLoadingHistoryPageChanged, this, content);
        connect(session, &AppSession::historyHasMoreChanged, this, content);
        // The empty state's texts depend on the retention preference.
        connect(session, &AppSession::preferencesChanged, this, content);
    }
    emit sessionChanged();
    refreshDisplayed();
}

void HistoryPageModel::setLocaleName(const QString& name)
{
    if (name == m_entries->localeName())
        return;
    m_entries->setLocaleName(name);
    emit localeChanged();
    // The empty title and hint are translated on reading, so their bindings must read them again.
    emit contentChanged();
}

QString HistoryPageModel::tabName() const
{
    return json::caseName(m_tab);
}

void HistoryPageModel::setTabName(const QString& name)
{
    const std::optional<HistoryTab> tab = json::caseNamed<HistoryTab>(name);
    // An unknown name leaves the tab as it is.
    if (!tab || *tab == m_tab)
        return;
    m_tab = *tab;
    // The filter compares the failed role's bool as text, hence "true". The tab is set first
    // because changing the filter can add or remove rows, and refreshDisplayed() then already
    // reads m_tab.
    m_visible->setFilterFixedString(m_tab == HistoryTab::failed ? QStringLiteral("true") : QString());
    emit tabChanged();
    refreshDisplayed();
    // A new tab loads at once, without the search's pause.
    if (m_complete && m_session)
        m_session->loadHistory(m_searchText, HistoryPresentation::modeFilter(m_tab));
}

QStringList HistoryPageModel::tabs() const
{
    QStringList names;
    for (const HistoryTab tab : HistoryPresentation::allTabs())
        names.append(json::caseName(tab));
    return names;
}

QString HistoryPageModel::tabTitle(const QString& name) const
{
    const std::optional<HistoryTab> tab = json::caseNamed<HistoryTab>(name);
    // A name that matches no tab gives an empty title.
    return tab ? localizedString(HistoryPresentation::tabTitleKey(*tab), QLocale(localeName())) : QString();
}

void HistoryPageModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    // The empty title and hint differ between an empty and a filled search, so they change before
    // the load does.
    emit contentChanged();
    if (m_complete)
        m_searchDelay.start();
}

void HistoryPageModel::load()
{
    // The session may have gone while the timer was running; the guarded pointer is then null.
    if (m_session)
        m_session->loadHistory(m_searchText, HistoryPresentation::modeFilter(m_tab));
}

QString HistoryPageModel::visibleID(int row) const
{
    return m_visible->index(row, 0).data(HistoryListModel::EntryIDRole).toString();
}

// Recomputes the displayed entry, the failed tab's paging and the page state, and signals only
// what differs from the last result. It can therefore be called after any change, even several
// times for one action.
void HistoryPageModel::refreshDisplayed()
{
    const int count = m_visible->rowCount();
    int row = -1;
    if (!m_selectedID.isEmpty()) {
        const int source = m_entries->rowOf(m_selectedID);
        // An entry that is loaded but filtered out maps to an invalid index, whose row is -1, so
        // the first visible row is shown instead. The selected id is left alone, and the entry is
        // displayed again once it is visible.
        if (source >= 0)
            row = m_visible->mapFromSource(m_entries->index(source)).row();
    }
    if (row < 0 && count > 0)
        row = 0;
    const QString id = row >= 0 ? visibleID(row) : QString();
    // Both are compared: rows inserted above the entry move it from row 0 to row 3, say, under the
    // same id, while a deletion can put another id on the same row.
    if (id != m_displayedID || row != m_displayedRow) {
        m_displayedID = id;
        m_displayedRow = row;
        emit displayedChanged();
    }
    // The failed tab with no failed entry loaded asks for pages until one arrives or none remain.
    m_failedPaging->setFooterInView(m_tab == HistoryTab::failed && count == 0);
    // The title stands in for the hint too, since both choose their text by the same conditions.
    // Comparing the pair catches a retention change while the state stays "empty".
    const QString now = content() + emptyTitle();
    if (now != m_lastContent) {
        m_lastContent = now;
        emit contentChanged();
    }
}

QString HistoryPageModel::content() const
{
    if (m_visible->rowCount() > 0)
        return QStringLiteral("list");
    // On the failed tab, further pages may still hold a failed entry, so the page shows loading
    // until none remain, even between two page loads.
    const bool loading =
        m_session && (m_session->isLoadingHistoryPage() || (m_tab == HistoryTab::failed && m_session->historyHasMore()));
    return loading ? QStringLiteral("loading") : QStringLiteral("empty");
}

QString HistoryPageModel::emptyTitle() const
{
    const QLocale locale(localeName());
    // Comes first: with retention off, this is the reason shown whatever the tab or search.
    if (m_session && m_session->preferences().historyRetention == HistoryRetention::never)
        return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "历史记录已关闭")), locale);
    if (m_searchText.isEmpty() && m_tab == HistoryTab::all)
        return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "还没有历史记录")), locale);
    return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "没有匹配结果")), locale);
}

QString HistoryPageModel::emptyHint() const
{
    const QLocale locale(localeName());
    if (m_session && m_session->preferences().historyRetention == HistoryRetention::never)
        return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "在设置中选择保存时长，即可在本机保留新的记录。")), locale);
    if (m_searchText.isEmpty() && m_tab == HistoryTab::all)
        return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "完成一次听写、翻译或指令后，记录会出现在这里。")), locale);
    return localizedString(QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "尝试新的关键词或历史类型。")), locale);
}

void HistoryPageModel::select(const QString& id)
{
    if (id == m_selectedID)
        return;
    m_selectedID = id;
    // The displayed entry is brought up to date before the signal, so handlers of selectionChanged
    // read a matching displayedID.
    refreshDisplayed();
    emit selectionChanged();
}

bool HistoryPageModel::moveSelection(int delta)
{
    // The list's selection is the entry it highlights, the displayed one.
    const int row = HistoryPaging::step(m_visible->rowCount(), m_displayedRow, delta);
    if (row < 0)
        return false;
    select(visibleID(row));
    return true;
}

QString HistoryPageModel::pendingDeletionID() const
{
    return m_entryPendingDeletion ? qmlUuidText(m_entryPendingDeletion->id) : QString();
}

void HistoryPageModel::requestDelete(const QString& id)
{
    // A copy, so that a reload while the confirmation is open cannot take the entry away.
    std::optional<HistoryEntry> entry =
        id.isEmpty() || !m_session ? std::nullopt : m_session->loadedHistoryEntry(id);
    // Skips the signal when nothing changes: the same entry is already pending, or there is
    // neither a new nor a pending one. An id that is not loaded clears a pending deletion, as an
    // empty one does.
    if (entry ? m_entryPendingDeletion && m_entryPendingDeletion->id == entry->id : !m_entryPendingDeletion)
        return;
    m_entryPendingDeletion = std::move(entry);
    emit pendingDeletionChanged();
}

void HistoryPageModel::cancelDeletion()
{
    requestDelete(QString());
}

void HistoryPageModel::confirmDeletion()
{
    if (!m_entryPendingDeletion)
        return;
    // Copied out because cancelDeletion() below empties the optional before the session gets the
    // entry.
    const HistoryEntry entry = *m_entryPendingDeletion;
    const QString id = pendingDeletionID();
    // The selection moves while the entry is still in the list. Once it is gone its row is
    // unknown, and refreshDisplayed() would fall back to the first row.
    if (id == m_displayedID) {
        const int row = m_displayedRow;
        const int count = m_visible->rowCount();
        // Prefers the entry below, then the one above. With 5 rows, deleting row 2 selects row 3
        // and deleting row 4 selects row 3; the only row leaves no selection.
        const QString neighbour = row + 1 < count ? visibleID(row + 1) : row > 0 ? visibleID(row - 1) : QString();
        m_selectedID = neighbour;
        refreshDisplayed();
        emit selectionChanged();
    }
    // Clears the pending entry first, so the confirmation is over before the deletion starts.
    cancelDeletion();
    if (m_session)
        AppSession::deleteHistoryEntryTask(m_session.data(), entry);
}

QVariantMap HistoryPageModel::menuItems(const QString& id) const
{
    const std::optional<HistoryEntry> entry = m_session ? m_session->loadedHistoryEntry(id) : std::nullopt;
    if (!entry)
        return {};
    const HistoryPresentation::MenuItems items = HistoryPresentation::menuItems(*entry);
    return {{QStringLiteral("copyRaw"), items.copyRaw},
            {QStringLiteral("reprocess"), items.reprocess},
            {QStringLiteral("exportRecording"), items.exportRecording}};
}

void HistoryPageModel::copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void HistoryPageModel::copyFinalText(const QString& id) const
{
    // Looked up at the moment of copying; when the entry is no longer loaded, the clipboard keeps
    // its content.
    if (const std::optional<HistoryEntry> entry = m_session ? m_session->loadedHistoryEntry(id) : std::nullopt)
        copyText(entry->finalText);
}

void HistoryPageModel::copyRawText(const QString& id) const
{
    if (const std::optional<HistoryEntry> entry = m_session ? m_session->loadedHistoryEntry(id) : std::nullopt)
        copyText(entry->rawText);
}

}  // namespace sovri
