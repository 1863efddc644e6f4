#pragma once

#include "core/model/Json.h"

namespace sovri {

// The pages of the main window's sidebar; json::allCases gives them in sidebar order.
enum class SidebarDestination { home, history, dictionary, appTones };

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::SidebarDestination, {sovri::SidebarDestination::home, "home"},
                {sovri::SidebarDestination::history, "history"},
                {sovri::SidebarDestination::dictionary, "dictionary"},
                {sovri::SidebarDestination::appTones, "appTones"})
