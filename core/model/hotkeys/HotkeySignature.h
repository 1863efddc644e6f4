#pragma once

#include "core/model/Hashing.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <optional>

namespace sovri {

// Modifier bits of the stored key space. The platform layer maps its own key events onto these, so
// that stored shortcuts read the same on every desktop.
struct ModifierFlag {
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;
    static constexpr quint64 function = 0x800000;
    // The bits that tell two shortcuts apart; any other stored bit is carried but not compared.
    static constexpr quint64 comparedMask = shift | control | option | command | function;
};

// The bit of a key code that denotes a modifier key (left and right alike); none for every other
// code, caps lock (57) included.
constexpr std::optional<quint64> modifierFlagForKeyCode(qint64 keyCode)
{
    switch (keyCode) {
    case 54:
    case 55: return ModifierFlag::command;
    case 56:
    case 60: return ModifierFlag::shift;
    case 58:
    case 61: return ModifierFlag::option;
    case 59:
    case 62: return ModifierFlag::control;
    case 63: return ModifierFlag::function;
    default: return std::nullopt;
    }
}

// The normalised key combination of a shortcut, used to tell two shortcuts apart. Stores what it is
// given; HotkeyDefinition::signature() does the normalising.
struct HotkeySignature {
    std::optional<qint64> keyCode;
    quint64 modifiers = 0;

    bool operator==(const HotkeySignature&) const = default;
};

inline size_t qHash(const HotkeySignature& signature, size_t seed = 0) noexcept
{
    return hashing::all(seed, signature.keyCode, signature.modifiers);
}

}  // namespace sovri
