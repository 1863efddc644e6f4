/*
 * Serves reads from a decoded array cached with its store revision, and sends changes through one
 * loop of read, compute and conditional write. Both paths start at snapshot(), which reuses the
 * cache while the store calls its revision current and reads afresh otherwise. The saving,
 * deleting and retention methods only hand applyChange a function from the old array to a new one,
 * or to nothing when there is nothing to write. That function may run several times, so it must
 * work from the array it is given and leave its captures unchanged. The cache is shared between
 * calls and is touched only inside callables run on m_executor.
 */
#include "core/storage/repositories/FileHistoryRepository.h"

#include "core/storage/repositories/HistoryDocumentEncoder.h"
#include "core/text/LocalizedText.h"

#include <algorithm>
#include <memory>

namespace sovri {

// Callables handed to an awaited call capture by reference: g++ 12 can destroy the temporaries of
// a co_await expression twice, which only trivially destructible captures survive.

namespace {

// Each save rewrites the whole document; the encoder keeps every unchanged entry's bytes.
JSONDocumentStore<QList<HistoryEntry>>::Encoder cachingEncoder()
{
    // The returned callable holds the encoder by shared pointer, so copies of the callable share
    // one set of kept bytes.
    auto encoder = std::make_shared<HistoryDocumentEncoder>();
    return [encoder](const QList<HistoryEntry>& entries) { return encoder->encode(entries); };
}

bool precedes(const HistoryEntry& a, const HistoryEntry& b)
{
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    // Only a shortcut: equal ids format to equal text, so the comparison below would also give
    // false, at the cost of building two strings.
    if (a.id == b.id)
        return false;
    return json::formatUuid(a.id) < json::formatUuid(b.id);
}

}  // namespace

FileHistoryRepository::FileHistoryRepository(QString filePath)
    : m_store(std::move(filePath), [] { return QList<HistoryEntry>(); }, std::nullopt, cachingEncoder())
{
}

void FileHistoryRepository::sortIntoRepositoryOrder(QList<HistoryEntry>& entries)
{
    // A change keeps the order almost always; checking is far cheaper than a stable sort's copies.
    if (!std::is_sorted(entries.cbegin(), entries.cend(), precedes))
        std::stable_sort(entries.begin(), entries.end(), precedes);
}

QCoro::Task<FileHistoryRepository::CachedSnapshot> FileHistoryRepository::snapshot()
{
    // QList is implicitly shared, so taking the cache out copies a handle and not the entries.
    const std::optional<CachedSnapshot> cached = co_await m_executor.run([this] { return m_cache; });
    if (cached) {
        if (co_await m_store.isCurrent(cached->revision))
            co_return *cached;
        // The cache may have been replaced while isCurrent was awaited, so it is dropped only if
        // it still holds the revision that was found stale.
        co_await m_executor.run([this, revision = cached->revision] {
            if (m_cache && m_cache->revision == revision)
                m_cache.reset();
        });
    }
    DocumentSnapshot<QList<HistoryEntry>> fresh = co_await m_store.readSnapshot();
    co_return co_await m_executor.run([this, &fresh] {
        // Another call may have installed a newer snapshot while this one read.
        if (m_cache && m_cache->revision > fresh.revision)
            return *m_cache;
        // The document may hold its entries in any order. pageOf and the binary search in save
        // both rely on repository order, so it is established before the array enters the cache.
        sortIntoRepositoryOrder(fresh.value);
        m_cache = CachedSnapshot{fresh.revision, std::move(fresh.value)};
        return *m_cache;
    });
}

QCoro::Task<QList<HistoryEntry>> FileHistoryRepository::entries()
{
    CachedSnapshot current = co_await snapshot();
    // Moves out of this call's own copy of the snapshot; the cached list stays as it is.
    co_return std::move(current.entries);
}

HistoryPage FileHistoryRepository::pageOf(const QList<HistoryEntry>& entries, const HistoryPageRequest& request)
{
    QList<HistoryEntry> filtered;
    if (request.searchText().isEmpty() && !request.mode()) {
        filtered = entries;  // shared, not copied
    } else {
        for (const HistoryEntry& entry : entries) {
            // Both filters must pass, but a search text needs to match only one of the two fields.
            if (request.mode() && entry.mode != *request.mode())
                continue;
            if (!request.searchText().isEmpty()
                && !LocalizedText::containsCaseInsensitive(entry.finalText, request.searchText())
                && !LocalizedText::containsCaseInsensitive(entry.applicationName, request.searchText()))
                continue;
            filtered.append(entry);
        }
    }
    const qsizetype total = filtered.size();
    // `total` counts the matches, not the whole history. With 45 matches and a limit of 20, offset
    // 20 gives entries 20 to 39 and hasMore (40 < 45); offset 40 gives the last 5 and no more (60
    // < 45 is false). An offset of 100 is clamped to 45, so the page is empty instead of out of
    // range.
    const qsizetype start = std::min<qsizetype>(request.offset(), total);
    const qsizetype end = std::min<qsizetype>(start + request.limit(), total);
    const bool hasMore = start + request.limit() < total;
    QList<HistoryEntry> slice = (start == 0 && end == total) ? filtered : filtered.mid(start, end - start);
    return HistoryPage(std::move(slice), int(total), hasMore);
}

QCoro::Task<HistoryPage> FileHistoryRepository::page(HistoryPageRequest request)
{
    CachedSnapshot current = co_await snapshot();
    co_return co_await m_executor.run([&current, &request] { return pageOf(current.entries, request); });
}

QCoro::Task<> FileHistoryRepository::applyChange(Change change)
{
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        const CachedSnapshot current = co_await snapshot();
        // An absent result means the change has nothing to do, and the loop ends without a write.
        // Otherwise the array is sorted here, so that the document and the cache receive the same
        // order.
        std::optional<QList<HistoryEntry>> changed = co_await m_executor.run([&] {
            std::optional<QList<HistoryEntry>> result = change(current.entries);
            if (result)
                sortIntoRepositoryOrder(*result);
            return result;
        });
        if (!changed)
            co_return;
        if (m_beforeWrite)
            m_beforeWrite();
        // The store gets the revision the change was computed from and answers with the new one,
        // or with nothing when the document has moved on. The array is passed without a move
        // because the cache takes it over below.
        const std::optional<quint64> written = co_await m_store.write(*changed, current.revision);
        co_await m_executor.run([&] {
            if (written) {
                // Another call may have cached a later state meanwhile: if this write produced
                // revision 7 and the cache already holds 8, the 8 stays.
                if (!m_cache || m_cache->revision <= *written)
                    m_cache = CachedSnapshot{*written, std::move(*changed)};
            } else if (m_cache && m_cache->revision == current.revision) {
                // The race was lost, so this revision is outdated and the next attempt has to read
                // again. A cache that another call has already refreshed is left alone.
                m_cache.reset();
            }
        });
        if (written)
            co_return;
    }
    throw DocumentStoreError(DocumentStoreError::Kind::conflict, m_store.path(),
                             QStringLiteral("the document kept changing during %1 attempts to write it")
                                 .arg(maximumAttempts));
}

QCoro::Task<> FileHistoryRepository::save(HistoryEntry entry)
{
    co_await applyChange([&entry](const QList<HistoryEntry>& entries) -> std::optional<QList<HistoryEntry>> {
        const auto found = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const HistoryEntry& stored) { return stored.id == entry.id; });
        // Saving an entry identical to the stored one writes nothing.
        if (found != entries.cend() && *found == entry)
            return std::nullopt;
        QList<HistoryEntry> result = entries;
        if (found != entries.cend()) {
            // The iterator belongs to `entries`, so only its offset is used on the copy. Writing
            // to the copy detaches it, which leaves the cached list untouched.
            result[found - entries.cbegin()] = entry;
            return result;  // the caller re-sorts when the time moved
        }
        // In place, so that the caller's order check passes without a sort.
        result.insert(std::upper_bound(result.cbegin(), result.cend(), entry, precedes) - result.cbegin(), entry);
        return result;
    });
}

QCoro::Task<> FileHistoryRepository::deleteEntry(QUuid id)
{
    co_await applyChange([id](const QList<HistoryEntry>& entries) -> std::optional<QList<HistoryEntry>> {
        QList<HistoryEntry> result = entries;
        // An id that is not in the history removes nothing, and the document is then not
        // rewritten.
        if (result.removeIf([&](const HistoryEntry& entry) { return entry.id == id; }) == 0)
            return std::nullopt;
        return result;
    });
}

QCoro::Task<> FileHistoryRepository::deleteAll()
{
    co_await applyChange([](const QList<HistoryEntry>& entries) -> std::optional<QList<HistoryEntry>> {
        if (entries.isEmpty())
            return std::nullopt;
        // The document is written as an empty array; the file itself is not removed.
        return QList<HistoryEntry>();
    });
}

QCoro::Task<> FileHistoryRepository::applyRetention(HistoryRetention retention, QDateTime now)
{
    // Neither setting removes anything here: with `never`, too, the entries already stored stay.
    if (retention == HistoryRetention::forever || retention == HistoryRetention::never)
        co_return;
    co_await applyChange([retention, &now](const QList<HistoryEntry>& entries) -> std::optional<QList<HistoryEntry>> {
        QList<HistoryEntry> result = entries;
        // `now` is fixed for the whole call, so a repeated attempt judges entries against the same
        // moment.
        if (result.removeIf([&](const HistoryEntry& entry) { return !retains(retention, entry.createdAt, now); }) == 0)
            return std::nullopt;
        return result;
    });
}

}  // namespace sovri
