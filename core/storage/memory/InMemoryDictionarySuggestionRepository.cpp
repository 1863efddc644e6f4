#include "core/storage/memory/InMemoryDictionarySuggestionRepository.h"

namespace sovri {

InMemoryDictionarySuggestionRepository::InMemoryDictionarySuggestionRepository(DictionarySuggestionState value)
    : m_value(std::move(value))
{
}

QCoro::Task<DictionarySuggestionState> InMemoryDictionarySuggestionRepository::load()
{
    const QMutexLocker locker(&m_mutex);
    co_return m_value;
}

QCoro::Task<> InMemoryDictionarySuggestionRepository::save(DictionarySuggestionState state)
{
    const QMutexLocker locker(&m_mutex);
    m_value = std::move(state);
    co_return;
}

}  // namespace sovri
