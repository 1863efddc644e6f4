#pragma once

#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace sovri {

// The personal dictionary (held as `dictionary`). Storage errors pass through unchanged.
class DictionaryRepository {
public:
    virtual ~DictionaryRepository() = default;

    virtual QCoro::Task<QList<DictionaryEntry>> entries() = 0;
    // Inserts the entry, or replaces the one with the same id.
    virtual QCoro::Task<> save(DictionaryEntry entry) = 0;
    virtual QCoro::Task<> deleteEntry(QUuid id) = 0;
    // Merges imported entries into the dictionary.
    virtual QCoro::Task<> importEntries(QList<DictionaryEntry> entries) = 0;
};

}  // namespace sovri
