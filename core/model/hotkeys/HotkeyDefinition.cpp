/*
 * Gives a configured shortcut its text id and its comparable key signature, and handles its
 * hashing and JSON. The id describes the stored fields as they are, while the signature folds
 * different ways of storing the same keys into one form.
 */
#include "core/model/hotkeys/HotkeyDefinition.h"

#include "core/model/Hashing.h"

namespace sovri {

// A fn-only dictate shortcut with hold activation and no modifiers gives
// "dictate:modifier:0:fn:hold". Changing any of these parts changes the id, so normalizing a
// definition can change it too.
QString HotkeyDefinition::id() const
{
    const QChar separator = QLatin1Char(':');
    return json::caseName(action) + separator
        + (keyCode ? QString::number(*keyCode) : QStringLiteral("modifier")) + separator
        + QString::number(modifiers) + separator
        + (usesFunctionKey ? QStringLiteral("fn") : QStringLiteral("plain")) + separator
        + json::caseName(activation);
}

HotkeySignature HotkeyDefinition::signature() const
{
    quint64 mask = modifiers & ModifierFlag::comparedMask;
    if (usesFunctionKey)
        mask |= ModifierFlag::function;
    // A key code that is itself a modifier moves into the mask and the code is dropped. A shortcut
    // stored by that key's code then matches one stored as the bare modifier flag.
    if (keyCode) {
        if (const auto flag = modifierFlagForKeyCode(*keyCode))
            return HotkeySignature{std::nullopt, mask | *flag};
    }
    return HotkeySignature{keyCode, mask};
}

size_t qHash(const HotkeyDefinition& definition, size_t seed) noexcept
{
    return hashing::all(seed, definition.action, definition.keyCode, definition.modifiers,
                        definition.usesFunctionKey, definition.activation, definition.displayName);
}

}  // namespace sovri

namespace sovri::json {

template<> QJsonValue encode(const HotkeyDefinition& value)
{
    return ObjectWriter()
        .set(QStringLiteral("action"), value.action)
        .setOptional(QStringLiteral("keyCode"), value.keyCode)
        .set(QStringLiteral("modifiers"), value.modifiers)
        .set(QStringLiteral("usesFunctionKey"), value.usesFunctionKey)
        .set(QStringLiteral("activation"), value.activation)
        .set(QStringLiteral("displayName"), value.displayName);
}

template<> HotkeyDefinition decode<HotkeyDefinition>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    HotkeyDefinition definition;
    definition.action = reader.required<HotkeyAction>(QStringLiteral("action"));
    definition.keyCode = reader.optional<qint64>(QStringLiteral("keyCode"));
    // These three fall back to defaults when absent. A missing activation reads as press, which
    // normalization later turns into hold or toggle.
    definition.modifiers = reader.optional<quint64>(QStringLiteral("modifiers"), 0);
    definition.usesFunctionKey = reader.optional<bool>(QStringLiteral("usesFunctionKey"), false);
    definition.activation = reader.optional<ShortcutActivation>(QStringLiteral("activation"), ShortcutActivation::press);
    definition.displayName = reader.required<QString>(QStringLiteral("displayName"));
    return definition;
}

}  // namespace sovri::json
