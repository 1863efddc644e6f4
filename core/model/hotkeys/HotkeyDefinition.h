#pragma once

#include "core/model/hotkeys/HotkeySignature.h"
#include "core/model/Json.h"

#include <QString>

#include <optional>

namespace sovri {

enum class HotkeyAction {
    dictate,
    translate,
    ask,
    dictateHandsFree,
    translateHandsFree,
    askHandsFree,
    pasteLastResult,
    cancel,
};

enum class ShortcutActivation {
    hold,
    toggle,
    press,        // only in stored data; the preferences reader rewrites it
    doublePress,  // likewise
};

// What a trigger carries: hold stays hold, everything else behaves as toggle.
constexpr ShortcutActivation resolved(ShortcutActivation activation)
{
    return activation == ShortcutActivation::hold ? ShortcutActivation::hold : ShortcutActivation::toggle;
}

// One configured shortcut. Equality is over all six fields; id() leaves out the display name.
struct HotkeyDefinition {
    HotkeyAction action = HotkeyAction::dictate;
    std::optional<qint64> keyCode;  // absent for a modifier-only shortcut
    quint64 modifiers = 0;
    bool usesFunctionKey = false;
    ShortcutActivation activation = ShortcutActivation::press;
    QString displayName;

    // Stable across runs; what a trigger's definitionID carries.
    QString id() const;
    HotkeySignature signature() const;

    bool operator==(const HotkeyDefinition&) const = default;
};

size_t qHash(const HotkeyDefinition& definition, size_t seed = 0) noexcept;

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HotkeyAction,
                {sovri::HotkeyAction::dictate, "dictate"},
                {sovri::HotkeyAction::translate, "translate"},
                {sovri::HotkeyAction::ask, "ask"},
                {sovri::HotkeyAction::dictateHandsFree, "dictateHandsFree"},
                {sovri::HotkeyAction::translateHandsFree, "translateHandsFree"},
                {sovri::HotkeyAction::askHandsFree, "askHandsFree"},
                {sovri::HotkeyAction::pasteLastResult, "pasteLastResult"},
                {sovri::HotkeyAction::cancel, "cancel"})

SOVRI_JSON_ENUM(sovri::ShortcutActivation,
                {sovri::ShortcutActivation::hold, "hold"},
                {sovri::ShortcutActivation::toggle, "toggle"},
                {sovri::ShortcutActivation::press, "press"},
                {sovri::ShortcutActivation::doublePress, "doublePress"})

namespace sovri::json {

template<> QJsonValue encode(const HotkeyDefinition& value);
// Tolerant: only action and displayName are required; a wrong type still fails.
template<> HotkeyDefinition decode<HotkeyDefinition>(const QJsonValue& value);

}  // namespace sovri::json
