/*
 * Mirrors the session's history list into rows of its own, each an entry with its day key, and
 * answers views from those rows. A session change rebuilds the rows and connects to the source
 * model. After that, appended and changed ranges are applied directly while they line up with the
 * rows; resets, removals and ranges that do not line up go through synchronise(). The source has
 * already changed when its signals arrive, so the handlers read its current list.
 */
#include "app/history/HistoryListModel.h"

#include "app/localization/LocalizedStrings.h"
#include "app/presentation/HistoryPresentation.h"
#include "app/session/AppSession.h"
#include "app/session/SessionGadgets.h"

#include <QSet>

namespace sovri {

HistoryListModel::HistoryListModel(QObject* parent) : QAbstractListModel(parent) {}

QObject* HistoryListModel::sessionObject() const
{
    return m_session;
}

void HistoryListModel::setSessionObject(QObject* session)
{
    // An object of another type casts to null, which empties the list just as a null session does.
    setSession(qobject_cast<AppSession*>(session));
}

void HistoryListModel::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    // The old connections must end before the session is swapped: follow() only adds connections,
    // and a late signal of the old source would be applied to the new session's rows.
    m_follower.stop();
    m_session = session;
    follow();
    emit sessionChanged();
}

void HistoryListModel::setLocaleName(const QString& name)
{
    if (m_localeName == name)
        return;
    m_localeName = name;
    emit localeChanged();
    // No roles are named, so views reread all of them; the texts are made in data() and no row
    // needs rebuilding. An empty list has no valid first or last index to report.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size() - 1)));
}

QLocale HistoryListModel::locale() const
{
    return QLocale(m_localeName);
}

void HistoryListModel::follow()
{
    // The rows are filled inside a reset, so views see one change from the old session's list to
    // the new one's. Without a session the list stays empty and nothing is connected.
    beginResetModel();
    m_rows.clear();
    if (m_session) {
        for (const HistoryEntry& entry : m_session->historyEntries())
            m_rows.append(makeRow(entry));
        QAbstractItemModel* source = m_session->historyEntriesModel();
        m_follower.keep(connect(source, &QAbstractItemModel::rowsInserted, this,
                                 [this](const QModelIndex&, int first, int last) { appendFromSource(first, last); }));
        m_follower.keep(connect(source, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex& from, const QModelIndex& to) {
                                     updateFromSource(from.row(), to.row());
                                 }));
        m_follower.keep(connect(source, &QAbstractItemModel::modelReset, this, &HistoryListModel::synchronise));
        m_follower.keep(connect(source, &QAbstractItemModel::rowsRemoved, this, &HistoryListModel::synchronise));
    }
    endResetModel();
    emit countChanged();
}

HistoryListModel::Row HistoryListModel::makeRow(const HistoryEntry& entry) const
{
    // dayTitle() takes today's date in the same clock zone, so keys and titles agree on where a
    // day begins. The key is stored in ISO form, which dayTitle() parses back.
    const QTimeZone zone = m_session ? m_session->clock().timeZone() : QTimeZone::systemTimeZone();
    return Row{entry, HistoryPresentation::dayKey(entry.createdAt, zone).toString(Qt::ISODate)};
}

void HistoryListModel::appendFromSource(int first, int last)
{
    const QList<HistoryEntry>& source = m_session->historyEntries();
    // The source extends the list it had: anything else is brought in line by id.
    if (first != m_rows.size()) {
        synchronise();
        return;
    }
    beginInsertRows({}, first, last);
    for (int i = first; i <= last; ++i)
        m_rows.append(makeRow(source.at(i)));
    endInsertRows();
    emit countChanged();
}

void HistoryListModel::updateFromSource(int first, int last)
{
    const QList<HistoryEntry>& source = m_session->historyEntries();
    // Equal sizes keep the row numbers below valid for both lists, and equal ids show that a row
    // still stands for the same entry. If either fails, positions cannot be relied on and the
    // lists are matched by id.
    if (source.size() != m_rows.size()) {
        synchronise();
        return;
    }
    for (int i = first; i <= last; ++i) {
        if (source.at(i).id != m_rows.at(i).entry.id) {
            synchronise();
            return;
        }
        m_rows[i] = makeRow(source.at(i));
    }
    emit dataChanged(index(first), index(last));
}

void HistoryListModel::synchronise()
{
    // Held by value, so the whole pass works on one list whatever the signals emitted below set
    // off.
    const QList<HistoryEntry> source = m_session ? m_session->historyEntries() : QList<HistoryEntry>();
    QSet<QUuid> wanted;
    wanted.reserve(source.size());
    for (const HistoryEntry& entry : source)
        wanted.insert(entry.id);
    // A list that shares no row with the new one is replaced at once: removing every row first
    // would pass through empty, and the page would take down the views over it for a moment.
    const bool sharesARow =
        std::any_of(m_rows.cbegin(), m_rows.cend(), [&](const Row& row) { return wanted.contains(row.entry.id); });
    // When either side is empty the steps below suffice: a single run removes all rows or inserts
    // the whole source.
    if (!sharesARow && !m_rows.isEmpty() && !source.isEmpty()) {
        replaceAll(source);
        return;
    }
    // Removals, last run first, so that the rows above keep their numbers.
    int row = int(m_rows.size()) - 1;
    while (row >= 0) {
        if (wanted.contains(m_rows.at(row).entry.id)) {
            --row;
            continue;
        }
        const int last = row;
        while (row >= 0 && !wanted.contains(m_rows.at(row).entry.id))
            --row;
        // For rows A B C D and a source A D E, the scan passes D, then walks over C and B with
        // last = 2 and stops at row = 0. Rows 1 to 2 are removed, leaving A D.
        beginRemoveRows({}, row + 1, last);
        m_rows.remove(row + 1, last - row);
        endRemoveRows();
    }
    // The kept rows must appear in the source in the same order; otherwise start over.
    qsizetype kept = 0;
    // Walks the source once and advances only when the next kept row turns up. Rows B A against a
    // source A B match B alone, so kept is 1 instead of 2 and the order has changed.
    for (const HistoryEntry& entry : source)
        if (kept < m_rows.size() && m_rows.at(kept).entry.id == entry.id)
            ++kept;
    if (kept != m_rows.size()) {
        replaceAll(source);
        return;
    }
    // Insertions in runs, and the kept rows whose values changed.
    for (int i = 0; i < source.size();) {
        // Up to i the rows already equal the source. A matching id needs at most a value update;
        // otherwise the source has entries here that the rows lack.
        if (i < m_rows.size() && m_rows.at(i).entry.id == source.at(i).id) {
            if (!(m_rows.at(i).entry == source.at(i))) {
                m_rows[i] = makeRow(source.at(i));
                emit dataChanged(index(i), index(i));
            }
            ++i;
            continue;
        }
        // The run ends at the entry the current row already holds. For row A and a source X Y A,
        // end stops at 2, so X and Y go in as rows 0 to 1. Past the last row there is no such
        // entry, and the null id lets the run reach the end of the source.
        int end = i;
        const QUuid next = i < m_rows.size() ? m_rows.at(i).entry.id : QUuid();
        while (end < source.size() && source.at(end).id != next)
            ++end;
        beginInsertRows({}, i, end - 1);
        for (int j = i; j < end; ++j)
            m_rows.insert(j, makeRow(source.at(j)));
        endInsertRows();
        i = end;
    }
    emit countChanged();
}

void HistoryListModel::replaceAll(const QList<HistoryEntry>& source)
{
    beginResetModel();
    m_rows.clear();
    for (const HistoryEntry& entry : source)
        m_rows.append(makeRow(entry));
    endResetModel();
    emit countChanged();
}

int HistoryListModel::rowOf(const QString& id) const
{
    // Ids are compared parsed, so braces and letter case in the text make no difference. The
    // search is linear and gives -1 for an id that is not loaded.
    const QUuid uuid(id);
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).entry.id == uuid)
            return i;
    return -1;
}

QString HistoryListModel::dayTitle(const QString& dayKey) const
{
    // The date is taken after conversion to the clock's zone: at 20:00 UTC on 1 May, a zone of
    // UTC+8 already gives 2 May.
    const QDate today = m_session ? m_session->clock().now().toTimeZone(m_session->clock().timeZone()).date()
                                  : QDate::currentDate();
    return HistoryPresentation::dayTitle(QDate::fromString(dayKey, Qt::ISODate), today, locale());
}

int HistoryListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a row has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryListModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid, out-of-range and other models' indexes, which makes the row access below
    // valid.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    const HistoryEntry& entry = row.entry;
    switch (role) {
    case EntryIDRole:
        return qmlUuidText(entry.id);
    case DayKeyRole:
        return row.dayKey;
    case DisplayTextRole:
        return HistoryPresentation::displayText(entry, locale());
    case MetaLineRole:
        return HistoryPresentation::metaLine(entry, m_session ? m_session->clock().timeZone() : QTimeZone::utc(),
                                             locale());
    case IsFailedRole:
        // HistoryPageModel filters on this role by its text form, so it has to stay a bool.
        return entry.status == HistoryStatus::failed;
    case BadgeTextRole:
        // Only failed entries carry a badge; its wording depends on whether there is any final
        // text.
        if (entry.status != HistoryStatus::failed)
            return QString();
        return localizedString(QString::fromUtf8(HistoryPresentation::isBlank(entry.finalText)
                                                     ? QT_TRANSLATE_NOOP("Localizable", "未写入")
                                                     : QT_TRANSLATE_NOOP("Localizable", "未写入，已复制")),
                               locale());
    case IsDimmedRole:
        // Dims entries that produced nothing to show: cancelled ones, and completed ones whose
        // final text is blank.
        return entry.status == HistoryStatus::cancelled ||
               (entry.status == HistoryStatus::completed && HistoryPresentation::isBlank(entry.finalText));
    case BundleIdentifierRole:
        return entry.bundleIdentifier.value_or(QString());
    case ApplicationNameRole:
        return entry.applicationName;
    }
    return {};
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks the bindings that use it.
    return {
        {EntryIDRole, "entryID"},         {DayKeyRole, "dayKey"},       {DisplayTextRole, "displayText"},
        {MetaLineRole, "metaLine"},       {IsFailedRole, "isFailed"},   {BadgeTextRole, "badgeText"},
        {IsDimmedRole, "isDimmed"},       {BundleIdentifierRole, "bundleIdentifier"},
        {ApplicationNameRole, "applicationName"},
    };
}

}  // namespace sovri
