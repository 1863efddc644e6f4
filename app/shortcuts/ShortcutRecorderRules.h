#pragma once

#include "core/model/hotkeys/HotkeySignature.h"

#include <QList>
#include <QString>

#include <optional>

namespace sovri {

// The rules a recorded gesture must pass, in the stored key space (decisions of the port: Linux
// names and the Linux list of reserved combinations). Refusals are Chinese texts of the
// Localizable table.
namespace shortcutRules {

// The modifier bits a gesture counts: Shift, Control, Alt, Super and Fn.
constexpr quint64 modifierMask = 0x9E0000;

// The stored codes of the keys with a lock state, which no gesture may use. Where the keypad's
// Clear sits, the key on these keyboards is Num Lock.
constexpr qint64 capsLockKeyCode = 57;
constexpr qint64 numLockKeyCode = 71;

// The refusal of a key combination, none when it may be used.
std::optional<QString> validateShortcutCombination(const QString& keyName, qint64 keyCode, quint64 modifiers);
// `keyCode` absent: a modifier-only gesture. `modifiers` already masked.
bool isReservedSystemShortcut(std::optional<qint64> keyCode, quint64 modifiers);
// The combinations the session's desktop keeps for itself (its own defaults and what the user bound
// there), given once read; any thread. Refused like the Linux list, with a text naming the desktop.
void setDesktopReservedShortcuts(QList<HotkeySignature> signatures);
bool isDesktopReservedShortcut(std::optional<qint64> keyCode, quint64 modifiers);
const QString& desktopReservedMessage();

// "Fn" first when set, then Ctrl, Alt, Shift, Super and the key, joined by "+".
QString shortcutDisplayName(quint64 modifiers, const std::optional<QString>& keyName);
// The name table by stored key code; otherwise `characters` upper-cased, none when empty.
std::optional<QString> shortcutKeyName(qint64 keyCode, const std::optional<QString>& characters);

int modifierCount(quint64 modifiers);

}  // namespace shortcutRules

}  // namespace sovri
