#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QList>

namespace sovri {

// The shortcuts a new user starts with: Ctrl alone dictates, Ctrl+Shift alone translates,
// Ctrl+Alt+V pastes the last result. Built once; normalizeStoredHotkeys leaves them as they are.
const QList<HotkeyDefinition>& defaultHotkeys();

// Turns a stored shortcut list into the list the system works with, keeping the stored order:
// hands-free actions become their plain action with toggle, press and doublePress become hold or
// toggle, a modifier key recorded as a key code is folded into the modifier bits, ask shortcuts are
// dropped, and of several shortcuts with one signature only the first stays.
QList<HotkeyDefinition> normalizeStoredHotkeys(const QList<HotkeyDefinition>& stored);

}  // namespace sovri
