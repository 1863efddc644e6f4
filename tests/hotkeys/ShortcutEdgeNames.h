#pragma once

// The words the desktop back-end tests write a Sink's report with ("dictate pressed"), one spelling
// for all of them.

#include "linux/hotkeys/DesktopShortcuts.h"

#include <QString>

inline QString edgeName(sovri::DesktopShortcuts::Edge edge)
{
    switch (edge) {
    case sovri::DesktopShortcuts::Edge::pressed: return QStringLiteral("pressed");
    case sovri::DesktopShortcuts::Edge::released: return QStringLiteral("released");
    case sovri::DesktopShortcuts::Edge::tapped: return QStringLiteral("tapped");
    }
    return {};
}
