/*
 * Builds shortcut triggers: the constructor stores the activation in resolved form, and
 * secureInputCancel makes an ordinary cancel and then flags it.
 */
#include "core/model/hotkeys/HotkeyTrigger.h"

namespace sovri {

HotkeyTrigger::HotkeyTrigger(HotkeyAction action, ShortcutActivation activation, HotkeyGesturePhase phase,
                             std::optional<QString> definitionID, std::optional<Instant> pressedAt)
    : m_action(action),
      m_activation(resolved(activation)),
      m_phase(phase),
      m_definitionID(std::move(definitionID)),
      m_pressedAt(pressedAt)
{
}

HotkeyTrigger HotkeyTrigger::secureInputCancel()
{
    HotkeyTrigger trigger(HotkeyAction::cancel, ShortcutActivation::toggle, HotkeyGesturePhase::began);
    // Equality ignores this flag, so only isSecureInputCancel() tells the two cancels apart.
    trigger.m_secureInputCancel = true;
    return trigger;
}

}  // namespace sovri
