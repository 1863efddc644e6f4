#pragma once

#include <QtGlobal>

#include <optional>

namespace sovri {

// The one mapping between X key codes (the evdev numbering every current X server uses) and the
// stored key space of shortcuts, in both directions. Key codes name positions, not symbols, so a
// stored shortcut means the same key whatever the layout. Super is command, Alt is option; the
// function modifier has no X counterpart and no X key produces it.
struct X11KeyTable {
    // A key without a place in the stored key space keeps its X code above this base.
    static constexpr qint64 unmappedBase = 0x10000;

    static qint64 keyCode(quint8 xKeycode);
    static std::optional<quint8> xKeycode(qint64 keyCode);

    // The modifier flag a modifier key stands for, by position (Right Alt is option even where the
    // layout makes it AltGr).
    static std::optional<quint64> modifierFlag(quint8 xKeycode);
    // The stored key code of a key that the server's modifier map gives this flag.
    static qint64 modifierKeyCode(quint64 flag);

    // X core state mask (Shift, Control, Mod1, Mod4) to modifier flags and back; the back way has
    // no answer for the function flag.
    static quint64 flags(unsigned int xState);
    static std::optional<quint16> xState(quint64 flags);
};

}  // namespace sovri
