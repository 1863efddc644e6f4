/*
 * Presents the session's dictionary as a table with scope filter, search, multi-column sorting and
 * row selection. The session owns the entries; m_rows is a filtered and sorted copy that rebuild()
 * makes anew after a change of entries, search, scope, sort order or application names. Selection
 * and anchor are kept as entry IDs, not row numbers, so they survive a rebuild, and IDs of
 * vanished entries are pruned. Search keys are cached by position in the session's list and must
 * be dropped whenever that list changes.
 */
#include "app/dictionary/DictionaryTableModel.h"

#include "app/session/AppSession.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

namespace sovri {

namespace {

// Seven days: 7 × 86,400 seconds.
constexpr qint64 recentlyLearnedSeconds = 604'800;

// The position of a name is the numeric value of its DictionaryScope, since qmlScope, setQmlScope
// and scopeCounts cast between the two. Names and enumerators must keep the same order.
const QStringList& scopeNames()
{
    static const QStringList names{QStringLiteral("all"), QStringLiteral("learned"), QStringLiteral("manual"),
                                   QStringLiteral("snippets"), QStringLiteral("suggestions")};
    return names;
}

// The order of the source column when ascending: learned entries, then terms, then snippets.
int sourceRank(const DictionaryEntry& entry)
{
    switch (dictionaryEntryKind(entry)) {
    case DictionaryEntryKind::learned:
        return 0;
    case DictionaryEntryKind::term:
        return 1;
    case DictionaryEntryKind::snippet:
        return 2;
    }
    return 0;
}

// Plain string order; negative, zero or positive.
int compareColumn(int column, const DictionaryEntry& a, const DictionaryEntry& b)
{
    switch (column) {
    case DictionaryTableModel::phraseColumn:
        return a.phrase.compare(b.phrase);
    case DictionaryTableModel::replacementColumn:
        return a.replacement.compare(b.replacement);
    // An entry without a scope compares as empty text and so comes first when ascending. The order
    // follows the identifier, not the title shown in the cell.
    case DictionaryTableModel::scopeColumn:
        return a.applicationBundleIdentifier.value_or(QString()).compare(b.applicationBundleIdentifier.value_or(QString()));
    case DictionaryTableModel::sourceColumn:
        return sourceRank(a) - sourceRank(b);
    // Compared instead of subtracted, so large counts cannot overflow the result.
    case DictionaryTableModel::useCountColumn:
        return a.useCount < b.useCount ? -1 : a.useCount > b.useCount ? 1 : 0;
    default:
        return 0;
    }
}

QString kindName(DictionaryEntryKind kind)
{
    switch (kind) {
    case DictionaryEntryKind::learned:
        return QStringLiteral("learned");
    case DictionaryEntryKind::term:
        return QStringLiteral("term");
    case DictionaryEntryKind::snippet:
        return QStringLiteral("snippet");
    }
    return {};
}

// The form in which entriesFor hands entries to QML. An entry without a scope carries an empty
// identifier, which anyScoped relies on.
QVariantMap entryMap(const DictionaryEntry& entry)
{
    return {{QStringLiteral("entryID"), qmlUuidText(entry.id)},
            {QStringLiteral("phrase"), entry.phrase},
            {QStringLiteral("replacement"), entry.replacement},
            {QStringLiteral("source"), json::caseName(entry.source)},
            {QStringLiteral("kind"), kindName(dictionaryEntryKind(entry))},
            {QStringLiteral("applicationBundleIdentifier"), entry.applicationBundleIdentifier.value_or(QString())}};
}

}  // namespace

// The source is tested first, so a learned entry counts as learned even if isSnippet() holds for
// it. Every entry thus has exactly one kind.
DictionaryEntryKind dictionaryEntryKind(const DictionaryEntry& entry)
{
    if (entry.source == DictionaryEntrySource::learned)
        return DictionaryEntryKind::learned;
    return entry.isSnippet() ? DictionaryEntryKind::snippet : DictionaryEntryKind::term;
}

// The learned, manual and snippet scopes follow the kind and do not overlap. Suggestions are not
// entries, so that scope leaves the table empty; they are read through suggestionRows instead.
bool dictionaryScopeIncludes(DictionaryScope scope, const DictionaryEntry& entry)
{
    switch (scope) {
    case DictionaryScope::all:
        return true;
    case DictionaryScope::learned:
        return dictionaryEntryKind(entry) == DictionaryEntryKind::learned;
    case DictionaryScope::manual:
        return dictionaryEntryKind(entry) == DictionaryEntryKind::term;
    case DictionaryScope::snippets:
        return dictionaryEntryKind(entry) == DictionaryEntryKind::snippet;
    case DictionaryScope::suggestions:
        return false;
    }
    return false;
}

DictionaryTableModel::DictionaryTableModel(QObject* parent) : QAbstractTableModel(parent) {}

// Cells have no children, so a valid parent has no rows, as Qt expects of a table model.
int DictionaryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DictionaryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QHash<int, QByteArray> DictionaryTableModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"},
            {EntryIDRole, "entryID"},
            {KindRole, "kind"},
            {IsRecentlyLearnedRole, "isRecentlyLearned"},
            {IsSelectedRole, "isSelected"},
            {BundleIdentifierRole, "bundleIdentifier"},
            {ScopeTitleRole, "scopeTitle"}};
}

// Answers from m_rows, m_selection and the time of the last rebuild; the session is needed for
// scope titles alone, which are empty without it.
QVariant DictionaryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const DictionaryEntry& entry = m_rows.at(index.row());
    const DictionaryEntryKind kind = dictionaryEntryKind(entry);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case phraseColumn:
            return entry.phrase;
        case replacementColumn:
            // A snippet's lines on one line.
            return kind == DictionaryEntryKind::snippet ? QString(entry.replacement).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                                         : entry.replacement;
        case scopeColumn:
            return entry.applicationBundleIdentifier && m_session ? scopeTitle(*entry.applicationBundleIdentifier, *m_session)
                                                                   : QString();
        case sourceColumn:
            return kind == DictionaryEntryKind::learned ? QStringLiteral("自动学习")
                   : kind == DictionaryEntryKind::term  ? QStringLiteral("手动")
                                                        : QStringLiteral("快捷语");
        case useCountColumn:
            return QString::number(entry.useCount);
        default:
            return {};
        }
    case EntryIDRole:
        return qmlUuidText(entry.id);
    case KindRole:
        return kindName(kind);
    // m_now is fixed at rebuild, so the mark does not expire by itself while the table stays
    // untouched. The limit is exclusive: an entry created exactly seven days before m_now is no
    // longer recent, one created a second later is.
    case IsRecentlyLearnedRole:
        return kind == DictionaryEntryKind::learned && entry.createdAt.isValid()
               && entry.createdAt > m_now.addSecs(-recentlyLearnedSeconds);
    case IsSelectedRole:
        return m_selection.contains(entry.id);
    case BundleIdentifierRole:
        return entry.applicationBundleIdentifier.value_or(QString());
    case ScopeTitleRole:
        return entry.applicationBundleIdentifier && m_session ? scopeTitle(*entry.applicationBundleIdentifier, *m_session)
                                                               : QString();
    default:
        return {};
    }
}

QObject* DictionaryTableModel::sessionObject() const
{
    return m_session.data();
}

void DictionaryTableModel::setSessionObject(QObject* object)
{
    AppSession* session = qobject_cast<AppSession*>(object);
    if (session == m_session)
        return;
    // A previous session must not rebuild this table any longer.
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    // The keys match the old session's entries by position and would pair with the wrong ones
    // here.
    m_searchKeys.reset();
    if (m_session) {
        connect(m_session, &AppSession::dictionaryEntriesChanged, this, &DictionaryTableModel::entriesChanged);
        // Suggestions are filtered by the same search text as the rows, so both have to refresh.
        connect(m_session, &AppSession::dictionarySearchChanged, this, [this] {
            rebuild();
            emit suggestionsChanged();
        });
        // Suggestions never appear among the rows, so their count and list refresh without
        // resetting the table.
        connect(m_session, &AppSession::dictionarySuggestionsChanged, this, [this] {
            emit suggestionsChanged();
            emit countsChanged();
        });
        // Application names of the scope column.
        connect(m_session, &AppSession::availableApplicationsChanged, this, &DictionaryTableModel::rebuild);
    }
    // Runs for a null session too, which empties the table.
    rebuild();
    emit sessionChanged();
    emit countsChanged();
    emit suggestionsChanged();
}

// Must drop the cached keys before rebuild(), which would otherwise reuse keys that no longer line
// up with the entries.
void DictionaryTableModel::entriesChanged()
{
    m_searchKeys.reset();
    // Ids of entries that are gone leave the selection.
    QSet<QUuid> present;
    if (m_session)
        for (const DictionaryEntry& entry : m_session->dictionaryEntries())
            present.insert(entry.id);
    // Intersects with all entries rather than the visible rows, so a selected entry hidden by the
    // search or scope stays selected.
    const QSet<QUuid> pruned = m_selection & present;
    const bool changed = pruned != m_selection;
    m_selection = pruned;
    // A range cannot start from an entry that no longer exists; the next Shift click then acts as
    // if there were no anchor.
    if (m_anchor && !present.contains(*m_anchor))
        m_anchor.reset();
    rebuild();
    emit countsChanged();
    if (changed)
        emit selectionChanged();
}

void DictionaryTableModel::setScope(DictionaryScope scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    rebuild();
    emit scopeChanged();
}

QString DictionaryTableModel::qmlScope() const
{
    return scopeNames().at(int(m_scope));
}

// An unknown name gives -1 and leaves the scope as it was.
void DictionaryTableModel::setQmlScope(const QString& scope)
{
    const qsizetype index = scopeNames().indexOf(scope);
    if (index >= 0)
        setScope(DictionaryScope(index));
}

// Counts over the whole dictionary, ignoring the search, so the numbers stay put while the user
// types. An entry is counted under "all" and under its own kind.
QVariantMap DictionaryTableModel::scopeCounts() const
{
    QVariantMap counts;
    for (int scope = 0; scope < scopeNames().size(); ++scope) {
        qint64 n = 0;
        if (m_session) {
            if (DictionaryScope(scope) == DictionaryScope::suggestions)
                n = m_session->dictionarySuggestions().size();
            else
                for (const DictionaryEntry& entry : m_session->dictionaryEntries())
                    n += dictionaryScopeIncludes(DictionaryScope(scope), entry) ? 1 : 0;
        }
        counts.insert(scopeNames().at(scope), n);
    }
    return counts;
}

// Walks the session's entries, so the result is in their order rather than the order of clicking
// or sorting, and includes selected entries that the filter hides.
QStringList DictionaryTableModel::selectedIDs() const
{
    QStringList ids;
    if (m_session)
        for (const DictionaryEntry& entry : m_session->dictionaryEntries())
            if (m_selection.contains(entry.id))
                ids.append(qmlUuidText(entry.id));
    return ids;
}

// Keeps the session's order. A blank search lets everything through; otherwise the phrase or the
// replacement must contain the text, whatever its case.
QVariantList DictionaryTableModel::suggestionRows() const
{
    QVariantList rows;
    if (!m_session)
        return rows;
    const QString query = UnicodeText::trimmed(m_session->dictionarySearch());
    for (const DictionarySuggestion& suggestion : m_session->dictionarySuggestions()) {
        if (!query.isEmpty() && !LocalizedText::containsCaseInsensitive(suggestion.phrase, query)
            && !LocalizedText::containsCaseInsensitive(suggestion.replacement, query))
            continue;
        rows.append(QVariantMap{{QStringLiteral("suggestionID"), suggestion.id()},
                                {QStringLiteral("phrase"), suggestion.phrase},
                                {QStringLiteral("replacement"), suggestion.replacement},
                                {QStringLiteral("occurrences"), suggestion.occurrences}});
    }
    return rows;
}

// The key at position i belongs to the entry at position i. Computing them once spares folding
// each text again on every search.
QList<DictionaryTableModel::SearchKey> DictionaryTableModel::searchKeys(const QList<DictionaryEntry>& entries)
{
    QList<SearchKey> keys;
    keys.reserve(entries.size());
    for (const DictionaryEntry& entry : entries)
        keys.append(SearchKey{LocalizedText::caseInsensitiveSearchKey(entry.phrase),
                              LocalizedText::caseInsensitiveSearchKey(entry.replacement)});
    return keys;
}

QList<DictionaryEntry> DictionaryTableModel::filteredEntries(const QList<DictionaryEntry>& entries,
                                                             DictionaryScope scope, const QString& search,
                                                             const QList<QPair<int, bool>>& sortKeys)
{
    // Keys are built just when there is something to search for; the other overload does not read
    // them for a blank search.
    return filteredEntries(entries, UnicodeText::trimmed(search).isEmpty() ? QList<SearchKey>() : searchKeys(entries),
                           scope, search, sortKeys);
}

// Filters by scope and search, then sorts, and returns copies. It uses no members, so the result
// depends on the arguments alone. For a search that is not blank, `keys` must come from this same
// list of entries.
QList<DictionaryEntry> DictionaryTableModel::filteredEntries(const QList<DictionaryEntry>& entries,
                                                             const QList<SearchKey>& keys, DictionaryScope scope,
                                                             const QString& search,
                                                             const QList<QPair<int, bool>>& sortKeys)
{
    const QString query = UnicodeText::trimmed(search);
    // The search text is turned into a key by the same function as the entries; a plain `contains`
    // ignores case only because both sides went through it.
    const QString needle = query.isEmpty() ? QString() : LocalizedText::caseInsensitiveSearchKey(query);
    Q_ASSERT(query.isEmpty() || keys.size() == entries.size());
    // Pointers are sorted, not entries: moving a whole entry costs more than comparing two.
    std::vector<const DictionaryEntry*> kept;
    kept.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const DictionaryEntry& entry = entries.at(i);
        if (dictionaryScopeIncludes(scope, entry)
            && (query.isEmpty() || keys.at(i).phrase.contains(needle) || keys.at(i).replacement.contains(needle)))
            kept.push_back(&entry);
    }
    // The sort is stable, so entries equal in every key keep the session's order, and without keys
    // that order is used as it is.
    if (!sortKeys.isEmpty())
        std::stable_sort(kept.begin(), kept.end(), [&](const DictionaryEntry* a, const DictionaryEntry* b) {
            // The first key that tells the two apart decides. With use count descending, then
            // phrase ascending, the entries (b, 5), (a, 5), (c, 9) come out as c, a, b.
            for (const auto& [column, ascending] : sortKeys) {
                const int order = compareColumn(column, *a, *b);
                if (order != 0)
                    return ascending ? order < 0 : order > 0;
            }
            // Equal entries must yield false in both directions, as the sort requires a strict
            // order.
            return false;
        });
    QList<DictionaryEntry> rows;
    rows.reserve(qsizetype(kept.size()));
    for (const DictionaryEntry* entry : kept)
        rows.append(*entry);
    return rows;
}

// Looks in the application catalog, then among the names saved with the tone profiles, and last
// takes the final part of the identifier: "org.example.Editor" gives "Editor". An identifier of
// dots alone, or an empty one, has no parts and is returned unchanged.
QString DictionaryTableModel::scopeTitle(const QString& bundleIdentifier, const AppSession& session)
{
    for (const ApplicationDescriptor& application : session.availableApplications())
        if (application.bundleIdentifier == bundleIdentifier)
            return application.name;
    for (const AppToneProfile& profile : session.preferences().appToneProfiles)
        if (profile.bundleIdentifier == bundleIdentifier)
            return profile.applicationName;
    const QStringList parts = bundleIdentifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? bundleIdentifier : parts.constLast();
}

QList<QPair<int, bool>> DictionaryTableModel::sortKeyPairs() const
{
    QList<QPair<int, bool>> keys;
    for (const SortKey& key : m_sortKeys)
        keys.append({key.column, key.ascending});
    return keys;
}

// The one place that fills m_rows, between the begin and end of a model reset so that views drop
// their old indexes. Whoever changes the scope, the sort keys or the session must call it
// afterwards.
void DictionaryTableModel::rebuild()
{
    beginResetModel();
    m_now = m_session ? m_session->clock().now() : QDateTime::currentDateTimeUtc();
    // Keys are made at the first search and kept while the user goes on typing, since they depend
    // on the entries and not on the search text. The blank test matches the one in
    // filteredEntries, which needs keys exactly when the search is not blank.
    if (m_session && !m_searchKeys && !UnicodeText::trimmed(m_session->dictionarySearch()).isEmpty())
        m_searchKeys = searchKeys(m_session->dictionaryEntries());
    m_rows = m_session ? filteredEntries(m_session->dictionaryEntries(), m_searchKeys.value_or(QList<SearchKey>()),
                                         m_scope, m_session->dictionarySearch(), sortKeyPairs())
                       : QList<DictionaryEntry>();
    endResetModel();
    emit displayedChanged();
}

// A plain click selects one row, Ctrl toggles it, and Shift selects the range from the anchor.
// Plain and Ctrl clicks move the anchor; a Shift range leaves it, so the next Shift click starts
// from the same row.
void DictionaryTableModel::clickRow(int row, int modifiers)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QUuid id = m_rows.at(row).id;
    const auto flags = Qt::KeyboardModifiers(modifiers);
    // Without an anchor, Shift is ignored and the click counts as a Ctrl or plain one.
    if (flags & Qt::ShiftModifier && m_anchor) {
        qsizetype from = -1;
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).id == *m_anchor)
                from = i;
        // The anchor's entry is hidden by the filter, so the range shrinks to the clicked row.
        if (from < 0)
            from = row;
        // Ctrl with Shift adds the range to the selection instead of replacing it.
        if (!(flags & Qt::ControlModifier))
            m_selection.clear();
        // The range works in both directions: with the anchor in row 5, a click on row 2 selects
        // rows 2 to 5.
        for (qsizetype i = std::min<qsizetype>(from, row); i <= std::max<qsizetype>(from, row); ++i)
            m_selection.insert(m_rows.at(i).id);
    } else if (flags & Qt::ControlModifier) {
        // remove() tells whether the ID was there; if not, the click adds it.
        if (!m_selection.remove(id))
            m_selection.insert(id);
        m_anchor = id;
    } else {
        m_selection = {id};
        m_anchor = id;
    }
    // Covers the whole table, because rows far from the click may have lost their selection.
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1), {IsSelectedRole});
    emit selectionChanged();
}

void DictionaryTableModel::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    // Hidden entries can be selected while no row is shown, and an empty table has no valid last
    // index to announce.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1), {IsSelectedRole});
    emit selectionChanged();
}

// Takes IDs, so it reaches selected entries that are not visible. Those not in the selection are
// skipped, and if none was, no signal is sent.
void DictionaryTableModel::deselect(const QStringList& ids)
{
    bool changed = false;
    for (const QString& text : ids)
        changed |= m_selection.remove(QUuid(text));
    if (!changed)
        return;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCount_ - 1), {IsSelectedRole});
    emit selectionChanged();
}

bool DictionaryTableModel::isRowSelected(int row) const
{
    return row >= 0 && row < m_rows.size() && m_selection.contains(m_rows.at(row).id);
}

// The newest column becomes the first key and the earlier ones break its ties. After a sort by
// phrase, choosing the use count sorts by use count, then by phrase; choosing it again just
// reverses the use count.
void DictionaryTableModel::sortBy(int column)
{
    if (column < 0 || column >= columnCount_)
        return;
    if (!m_sortKeys.isEmpty() && m_sortKeys.constFirst().column == column) {
        m_sortKeys.first().ascending = !m_sortKeys.constFirst().ascending;
    } else {
        // Removes the column's older key before putting it first in ascending order, so a column
        // occurs once in the list.
        m_sortKeys.removeIf([column](const SortKey& key) { return key.column == column; });
        m_sortKeys.prepend(SortKey{column, true});
    }
    rebuild();
    emit sortChanged();
}

// A row inside the selection stands for the whole selection, including hidden entries; a row
// outside it stands for itself, and the selection stays as it is.
QStringList DictionaryTableModel::menuTargets(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    if (m_selection.contains(m_rows.at(row).id))
        return selectedIDs();
    return {qmlUuidText(m_rows.at(row).id)};
}

// The result follows the session's order, not that of `ids`. Unknown IDs are skipped and repeated
// ones give one entry. IDs are compared as text, so they must have the form qmlUuidText produces.
QVariantList DictionaryTableModel::entriesFor(const QStringList& ids) const
{
    QVariantList entries;
    if (!m_session)
        return entries;
    const QSet<QString> wanted(ids.begin(), ids.end());
    for (const DictionaryEntry& entry : m_session->dictionaryEntries())
        if (wanted.contains(qmlUuidText(entry.id)))
            entries.append(entryMap(entry));
    return entries;
}

// True as soon as one of the entries is limited to an application; false for an empty list or for
// IDs the session does not know.
bool DictionaryTableModel::anyScoped(const QStringList& ids) const
{
    for (const QVariant& entry : entriesFor(ids))
        if (!entry.toMap().value(QStringLiteral("applicationBundleIdentifier")).toString().isEmpty())
            return true;
    return false;
}

// Rows are those currently shown, so the ID for a row number may differ after a rebuild. A row out
// of range gives an empty string.
QString DictionaryTableModel::entryIDAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? qmlUuidText(m_rows.at(row).id) : QString();
}

}  // namespace sovri
