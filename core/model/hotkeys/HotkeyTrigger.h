#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QString>

#include <chrono>
#include <optional>

namespace sovri {

enum class HotkeyGesturePhase { began, ended };

// One firing of a shortcut, from the shortcut monitor to the dictation controller. Immutable; the
// activation is always hold or toggle because the constructor stores its resolved form.
class HotkeyTrigger {
public:
    using Instant = std::chrono::steady_clock::time_point;

    HotkeyTrigger(HotkeyAction action, ShortcutActivation activation, HotkeyGesturePhase phase,
                  std::optional<QString> definitionID = std::nullopt,
                  std::optional<Instant> pressedAt = std::nullopt);

    HotkeyAction action() const { return m_action; }
    ShortcutActivation activation() const { return m_activation; }
    HotkeyGesturePhase phase() const { return m_phase; }
    const std::optional<QString>& definitionID() const { return m_definitionID; }
    const std::optional<Instant>& pressedAt() const { return m_pressedAt; }

    // The cancel the monitor sends when input turns secure (the screen locked, a password field
    // focused), as against one the user asked for: a dictation already spoken is kept then,
    // undelivered, instead of being thrown away.
    static HotkeyTrigger secureInputCancel();
    bool isSecureInputCancel() const { return m_secureInputCancel; }

    // Two triggers of the same gesture taken at different instants, or for different causes, are
    // equal.
    bool operator==(const HotkeyTrigger& other) const
    {
        return m_action == other.m_action && m_activation == other.m_activation && m_phase == other.m_phase
            && m_definitionID == other.m_definitionID;
    }

private:
    HotkeyAction m_action;
    ShortcutActivation m_activation;
    HotkeyGesturePhase m_phase;
    std::optional<QString> m_definitionID;
    std::optional<Instant> m_pressedAt;
    bool m_secureInputCancel = false;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HotkeyGesturePhase,
                {sovri::HotkeyGesturePhase::began, "began"},
                {sovri::HotkeyGesturePhase::ended, "ended"})
