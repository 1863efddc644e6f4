#pragma once

#include "core/model/preferences/UserPreferences.h"

#include <QString>

namespace sovri {

// How the whole application appears on the desktop: its colour scheme and whether it shows in the
// taskbar. The application entry implements it; the session only calls it.
class SystemPresentation {
public:
    virtual ~SystemPresentation() = default;

    // Applies the appearance and returns the scheme now in effect, "light" or "dark" (for
    // `system`, the desktop's).
    virtual QString applyAppearance(AppAppearance appearance) = 0;
    // true: a regular application with a taskbar entry; false: only the tray.
    virtual void setShowsInTaskbar(bool shows) = 0;
};

}  // namespace sovri
