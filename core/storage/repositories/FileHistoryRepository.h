#pragma once

#include "core/async/SerialExecutor.h"
#include "core/contracts/HistoryRepository.h"
#include "core/storage/documents/JSONDocumentStore.h"

#include <functional>
#include <optional>

namespace sovri {

// The history in history.json, newest first. Keeps the decoded array with the store revision it
// belongs to, so that paging through a long history decodes nothing while the file is unchanged,
// and writes every change against the revision it was computed from: a change that lost a race
// is recomputed on fresh data, so concurrent saves, also from other processes, all land.
class FileHistoryRepository final : public HistoryRepository {
public:
    // After this many lost races a change gives up with an error rather than spin.
    static constexpr int maximumAttempts = 8;

    explicit FileHistoryRepository(QString filePath);

    QCoro::Task<QList<HistoryEntry>> entries() override;
    QCoro::Task<HistoryPage> page(HistoryPageRequest request) override;
    QCoro::Task<> save(HistoryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    QCoro::Task<> deleteAll() override;
    QCoro::Task<> applyRetention(HistoryRetention retention, QDateTime now) override;

    // createdAt descending, then the id's text ascending, otherwise stable.
    static void sortIntoRepositoryOrder(QList<HistoryEntry>& entries);
    // The request's page of `entries` (already in repository order): the mode filter, then the
    // search in finalText and applicationName (case-insensitive), then the slice.
    static HistoryPage pageOf(const QList<HistoryEntry>& entries, const HistoryPageRequest& request);

    // Runs on the caller's thread before every write attempt, so that a test can stand in for
    // another process that changes the file in each window between read and write.
    void setBeforeWriteForTesting(std::function<void()> hook) { m_beforeWrite = std::move(hook); }

private:
    struct CachedSnapshot {
        quint64 revision = 0;
        QList<HistoryEntry> entries;
    };
    // The changed array, or absent when the change leaves the history as it is.
    using Change = std::function<std::optional<QList<HistoryEntry>>(const QList<HistoryEntry>&)>;

    QCoro::Task<CachedSnapshot> snapshot();
    QCoro::Task<> applyChange(Change change);

    JSONDocumentStore<QList<HistoryEntry>> m_store;
    SerialExecutor m_executor{QStringLiteral("history")};
    std::optional<CachedSnapshot> m_cache;  // touched only on m_executor
    std::function<void()> m_beforeWrite;
};

}  // namespace sovri
