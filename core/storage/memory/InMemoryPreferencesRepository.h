#pragma once

#include "core/contracts/PreferencesRepository.h"

#include <QMutex>

namespace sovri {

// Preferences kept in memory, key included: no file, no defaults, no secret store.
class InMemoryPreferencesRepository final : public PreferencesRepository {
public:
    explicit InMemoryPreferencesRepository(UserPreferences value = UserPreferences());

    QCoro::Task<UserPreferences> load() override;
    QCoro::Task<bool> save(UserPreferences preferences) override;

private:
    QMutex m_mutex;
    UserPreferences m_value;
};

}  // namespace sovri
