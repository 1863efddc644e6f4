#pragma once

#include "core/contracts/DictionaryRepository.h"
#include "core/storage/documents/JSONDocumentStore.h"

#include <QDateTime>

#include <functional>

namespace sovri {

// The personal dictionary in dictionary.json. Every change is one read-modify-write of the store,
// so concurrent changes are applied one after the other. The file keeps the order the changes
// leave (new entries last, replaced ones in place); `entries` hands them out newest first.
class FileDictionaryRepository final : public DictionaryRepository {
public:
    using Clock = std::function<QDateTime()>;

    // `now` stamps `updatedAt` on every save; the program passes the current time.
    explicit FileDictionaryRepository(QString filePath, Clock now = &QDateTime::currentDateTimeUtc);

    QCoro::Task<QList<DictionaryEntry>> entries() override;
    QCoro::Task<> save(DictionaryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    // Each imported entry replaces the first stored one with the same phrase up to letter case and
    // the same application (both global, or the same bundle identifier), else it is appended.
    QCoro::Task<> importEntries(QList<DictionaryEntry> entries) override;

    // updatedAt descending, then the phrase in code-point order of its canonical form, else stable.
    static void sortIntoDictionaryOrder(QList<DictionaryEntry>& entries);
    // The merge `importEntries` applies to the stored list, in time linear in both lists.
    static void mergeImported(QList<DictionaryEntry>& entries, const QList<DictionaryEntry>& imported);

private:
    JSONDocumentStore<QList<DictionaryEntry>> m_store;
    Clock m_now;
};

}  // namespace sovri
