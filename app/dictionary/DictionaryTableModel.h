#pragma once

#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/dictionary/DictionarySuggestion.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace sovri {

class AppSession;

// How the dictionary page tells entries apart; DictionaryEntry has no kind of its own.
enum class DictionaryEntryKind { learned, term, snippet };
DictionaryEntryKind dictionaryEntryKind(const DictionaryEntry& entry);

// The page's scopes, by their titles: "全部", "自动学习", "手动", "快捷语", "建议".
enum class DictionaryScope { all, learned, manual, snippets, suggestions };
bool dictionaryScopeIncludes(DictionaryScope scope, const DictionaryEntry& entry);

// The dictionary page's table over the session's entries: the scope, the session's search text,
// the sort keys chosen by header clicks (stable), and the selection held as a set of entry ids, so
// that rows hidden by the scope or the search stay selected. Columns: 听到, 写成, 范围, 来源, 使用.
// Everything is recomputed from the session's lists when they or the page state change.
class DictionaryTableModel : public QAbstractTableModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // Case name: all, learned, manual, snippets, suggestions.
    Q_PROPERTY(QString scope READ qmlScope WRITE setQmlScope NOTIFY scopeChanged)
    // Counts per scope (case name → number), without the search.
    Q_PROPERTY(QVariantMap scopeCounts READ scopeCounts NOTIFY countsChanged)
    Q_PROPERTY(int displayedCount READ displayedRowCount NOTIFY displayedChanged)
    Q_PROPERTY(QStringList selectedIDs READ selectedIDs NOTIFY selectionChanged)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
    Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
    // The suggestions scope's rows (maps with suggestionID, phrase, replacement, occurrences).
    Q_PROPERTY(QVariantList suggestionRows READ suggestionRows NOTIFY suggestionsChanged)

public:
    enum Role {
        EntryIDRole = Qt::UserRole + 1,
        KindRole,            // learned, term, snippet
        IsRecentlyLearnedRole,
        IsSelectedRole,
        BundleIdentifierRole,  // empty for a global entry
        ScopeTitleRole,
    };
    enum Column { phraseColumn, replacementColumn, scopeColumn, sourceColumn, useCountColumn, columnCount_ };

    explicit DictionaryTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QObject* sessionObject() const;
    void setSessionObject(QObject* session);
    DictionaryScope scope() const { return m_scope; }
    void setScope(DictionaryScope scope);
    QString qmlScope() const;
    void setQmlScope(const QString& scope);
    QVariantMap scopeCounts() const;
    int displayedRowCount() const { return int(m_rows.size()); }
    QStringList selectedIDs() const;
    const QSet<QUuid>& selection() const { return m_selection; }
    int sortColumn() const { return m_sortKeys.isEmpty() ? -1 : m_sortKeys.constFirst().column; }
    bool sortAscending() const { return m_sortKeys.isEmpty() || m_sortKeys.constFirst().ascending; }
    QVariantList suggestionRows() const;
    const QList<DictionaryEntry>& rows() const { return m_rows; }

    // An entry's phrase and replacement in the form the search compares (one per entry, in order).
    struct SearchKey {
        QString phrase;
        QString replacement;
    };
    static QList<SearchKey> searchKeys(const QList<DictionaryEntry>& entries);

    // The rows for these entries and settings, as the page shows them (for the benchmark too).
    static QList<DictionaryEntry> filteredEntries(const QList<DictionaryEntry>& entries, DictionaryScope scope,
                                                  const QString& search, const QList<QPair<int, bool>>& sortKeys);
    // As above with the entries' keys built beforehand: the pass of one keystroke.
    static QList<DictionaryEntry> filteredEntries(const QList<DictionaryEntry>& entries, const QList<SearchKey>& keys,
                                                  DictionaryScope scope, const QString& search,
                                                  const QList<QPair<int, bool>>& sortKeys);
    static QString scopeTitle(const QString& bundleIdentifier, const AppSession& session);

    // A click on a displayed row: plain (only it), Ctrl (toggle), Shift (range from the anchor, in
    // displayed order). Modifiers as Qt::KeyboardModifiers.
    Q_INVOKABLE void clickRow(int row, int modifiers);
    Q_INVOKABLE void selectRow(int row) { clickRow(row, 0); }
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE bool isRowSelected(int row) const;
    // A header click: that column becomes the first key; a second click reverses it.
    Q_INVOKABLE void sortBy(int column);
    // The ids a context menu on `row` is for: the selection when the row is part of it, else the
    // row alone; none for -1 (outside the rows).
    Q_INVOKABLE QStringList menuTargets(int row) const;
    // The entries among `ids` (in the session's order), as maps: entryID, phrase, replacement,
    // source, applicationBundleIdentifier.
    Q_INVOKABLE QVariantList entriesFor(const QStringList& ids) const;
    Q_INVOKABLE bool anyScoped(const QStringList& ids) const;
    Q_INVOKABLE QString entryIDAt(int row) const;
    Q_INVOKABLE void deselect(const QStringList& ids);

signals:
    void sessionChanged();
    void scopeChanged();
    void countsChanged();
    void selectionChanged();
    void sortChanged();
    void displayedChanged();
    void suggestionsChanged();

private:
    struct SortKey {
        int column = 0;
        bool ascending = true;
    };
    void rebuild();
    void entriesChanged();
    QList<QPair<int, bool>> sortKeyPairs() const;

    QPointer<AppSession> m_session;
    DictionaryScope m_scope = DictionaryScope::all;
    QList<SortKey> m_sortKeys;
    QSet<QUuid> m_selection;
    std::optional<QUuid> m_anchor;
    QList<DictionaryEntry> m_rows;
    // The session's entries' search keys, built at the first search after the entries changed.
    std::optional<QList<SearchKey>> m_searchKeys;
    QDateTime m_now;
};

}  // namespace sovri
