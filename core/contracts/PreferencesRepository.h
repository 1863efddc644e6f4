#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <qcoro/qcorotask.h>

namespace sovri {

// The user's preferences (held as `preferences`). Storage errors pass through unchanged.
class PreferencesRepository {
public:
    virtual ~PreferencesRepository() = default;

    virtual QCoro::Task<UserPreferences> load() = 0;
    // Answers whether the API key is kept: false when a secret store refused it while the rest
    // was written (no failed save). Stores without a separate secret store answer true.
    virtual QCoro::Task<bool> save(UserPreferences preferences) = 0;
};

}  // namespace sovri
