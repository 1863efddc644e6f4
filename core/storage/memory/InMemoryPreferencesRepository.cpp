#include "core/storage/memory/InMemoryPreferencesRepository.h"

namespace sovri {

InMemoryPreferencesRepository::InMemoryPreferencesRepository(UserPreferences value) : m_value(std::move(value)) {}

QCoro::Task<UserPreferences> InMemoryPreferencesRepository::load()
{
    const QMutexLocker locker(&m_mutex);
    UserPreferences value = m_value;  // see SerialExecutor.h: `co_return m_value;` would move it out
    co_return value;
}

QCoro::Task<bool> InMemoryPreferencesRepository::save(UserPreferences preferences)
{
    const QMutexLocker locker(&m_mutex);
    m_value = std::move(preferences);
    co_return true;
}

}  // namespace sovri
