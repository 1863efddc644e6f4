#pragma once

#include <QString>

#include <optional>

namespace sovri {

// A recorded key combination: what a host turns into a HotkeyDefinition on saving.
struct ShortcutBindingDraft {
    std::optional<qint64> keyCode;  // absent for a modifier-only shortcut
    quint64 modifiers = 0;          // masked, the Fn bit included
    bool usesFunctionKey = false;
    QString displayName;

    // None when there is neither a key code nor a modifier. A key without a name is called
    // "Key <code>" (only a live draft shows it: such a key-down is refused).
    static std::optional<ShortcutBindingDraft> fromSequence(std::optional<qint64> keyCode,
                                                            const std::optional<QString>& keyName, quint64 modifiers);

    bool operator==(const ShortcutBindingDraft&) const = default;
};

}  // namespace sovri
