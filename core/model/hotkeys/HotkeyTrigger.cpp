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

}  // namespace sovri
