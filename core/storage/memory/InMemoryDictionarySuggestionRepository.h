#pragma once

#include "core/contracts/DictionarySuggestionRepository.h"

#include <QMutex>

namespace sovri {

// The suggestion state kept in memory.
class InMemoryDictionarySuggestionRepository final : public DictionarySuggestionRepository {
public:
    explicit InMemoryDictionarySuggestionRepository(DictionarySuggestionState value = {});

    QCoro::Task<DictionarySuggestionState> load() override;
    QCoro::Task<> save(DictionarySuggestionState state) override;

private:
    QMutex m_mutex;
    DictionarySuggestionState m_value;
};

}  // namespace sovri
