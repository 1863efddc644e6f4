#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <qcoro/qcorotask.h>

namespace sovri {

// The user's preferences (held as `preferences`). Storage errors pass through unchanged.
class PreferencesRepository {
public:
    virtual ~PreferencesRepository() = default;

    virtual QCoro::Task<UserPreferences> load() = 0;
    virtual QCoro::Task<> save(UserPreferences preferences) = 0;
};

}  // namespace sovri
