#include "core/storage/memory/InMemoryDictionarySuggestionRepository.h"

namespace sovri {

InMemoryDictionarySuggestionRepository::InMemoryDictionarySuggestionRepository(DictionarySuggestionState value)
    : m_value(std::move(value))
{
}

QCoro::Task<DictionarySuggestionState> InMemoryDictionarySuggestionRepository::load()
{
    const QMutexLocker locker(&m_mutex);
    DictionarySuggestionState value = m_value;  // see SerialExecutor.h: `co_return m_value;` would move it out
    co_return value;
}

QCoro::Task<> InMemoryDictionarySuggestionRepository::save(DictionarySuggestionState state)
{
    const QMutexLocker locker(&m_mutex);
    m_value = std::move(state);
    co_return;
}

}  // namespace sovri
