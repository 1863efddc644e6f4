#pragma once

#include "core/contracts/DictionaryRepository.h"

#include <QMutex>

namespace sovri {

// The dictionary kept in memory, for the fixture set and the start-up fallback. Unlike the file
// repository it keeps the order of construction and changes, stamps nothing and merges nothing on
// import.
class InMemoryDictionaryRepository final : public DictionaryRepository {
public:
    explicit InMemoryDictionaryRepository(QList<DictionaryEntry> entries = {});

    QCoro::Task<QList<DictionaryEntry>> entries() override;
    QCoro::Task<> save(DictionaryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    QCoro::Task<> importEntries(QList<DictionaryEntry> entries) override;

private:
    QMutex m_mutex;
    QList<DictionaryEntry> m_values;
};

}  // namespace sovri
