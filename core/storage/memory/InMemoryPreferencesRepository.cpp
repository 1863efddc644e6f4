#include "core/storage/memory/InMemoryPreferencesRepository.h"

namespace sovri {

InMemoryPreferencesRepository::InMemoryPreferencesRepository(UserPreferences value) : m_value(std::move(value)) {}

QCoro::Task<UserPreferences> InMemoryPreferencesRepository::load()
{
    const QMutexLocker locker(&m_mutex);
    co_return m_value;
}

QCoro::Task<> InMemoryPreferencesRepository::save(UserPreferences preferences)
{
    const QMutexLocker locker(&m_mutex);
    m_value = std::move(preferences);
    co_return;
}

}  // namespace sovri
