#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sovri {

// Names of a stored shortcut's keys as Wayland desktops take them in their bindings. Stored key
// codes name positions; a desktop binds symbols, so a position is named by the symbol it carries on
// the US layout (the one most users' shortcuts are spoken of in), level one: "v", "F5", "space".
struct DesktopShortcutKeys {
    // The XKB keysym name of a stored key code; none for a code without an X key.
    static std::optional<QString> keysymName(qint64 keyCode);
    // The X (and XKB) key code of a stored key code: evdev + 8.
    static std::optional<quint32> xkbKeycode(qint64 keyCode);

    enum class Modifier { control, shift, alt, super };
    // The modifiers of a flags word in this order: Control, Shift, Alt, Super. The function flag has
    // no counterpart and is left out (callers refuse such shortcuts).
    static QList<Modifier> modifiers(quint64 flags);
    // Both keysym names of a modifier ("Control_L", "Control_R"), for taps bound per key.
    static QStringList modifierKeysyms(Modifier modifier);
    // Whether a desktop can bind the definition at all: no function flag, and a key code with an X key.
    static bool isBindable(const HotkeyDefinition& definition);
};

}  // namespace sovri
