/*
 * Supplies the default shortcuts and cleans up stored ones. Each stored definition is first
 * rewritten to current actions, activations and modifier form, then dropped if it is an ask
 * shortcut or if an earlier kept one uses the same keys. The rewriting has to come first, because
 * both checks look at the rewritten values.
 */
#include "core/model/hotkeys/HotkeyNormalization.h"

#include <QSet>

namespace sovri {

namespace {

HotkeyDefinition normalized(HotkeyDefinition definition)
{
    // A hands-free action becomes its plain action with toggle, whatever activation was stored
    // with it. Other actions keep hold or toggle and have the older activations replaced.
    switch (definition.action) {
    case HotkeyAction::dictateHandsFree:
        definition.action = HotkeyAction::dictate;
        definition.activation = ShortcutActivation::toggle;
        break;
    case HotkeyAction::translateHandsFree:
        definition.action = HotkeyAction::translate;
        definition.activation = ShortcutActivation::toggle;
        break;
    case HotkeyAction::askHandsFree:
        definition.action = HotkeyAction::ask;
        definition.activation = ShortcutActivation::toggle;
        break;
    default:
        switch (definition.activation) {
        case ShortcutActivation::hold:
        case ShortcutActivation::toggle:
            break;
        case ShortcutActivation::doublePress:
            definition.activation = ShortcutActivation::toggle;
            break;
        case ShortcutActivation::press: {
            // A bare fn press meant "hold to talk" for the capture actions only.
            const bool capture = definition.action == HotkeyAction::dictate
                || definition.action == HotkeyAction::translate || definition.action == HotkeyAction::ask;
            definition.activation = definition.usesFunctionKey && capture ? ShortcutActivation::hold
                                                                          : ShortcutActivation::toggle;
            break;
        }
        }
    }

    // The fn flag is added to the modifiers while usesFunctionKey stays set, so both forms agree.
    // This must follow the switch only in reading order; the switch looks at usesFunctionKey, not
    // at the mask.
    if (definition.usesFunctionKey)
        definition.modifiers |= ModifierFlag::function;
    if (definition.keyCode) {
        if (const auto flag = modifierFlagForKeyCode(*definition.keyCode)) {
            definition.modifiers |= *flag;
            // Without a key code the definition is a modifier-only shortcut, the same form the
            // defaults use for Ctrl.
            definition.keyCode.reset();
        }
    }
    return definition;
}

}  // namespace

const QList<HotkeyDefinition>& defaultHotkeys()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QList<HotkeyDefinition> defaults{
        {HotkeyAction::dictate, std::nullopt, ModifierFlag::control, false, ShortcutActivation::toggle,
         QStringLiteral("Ctrl")},
        {HotkeyAction::translate, std::nullopt, ModifierFlag::control | ModifierFlag::shift, false,
         ShortcutActivation::toggle, QStringLiteral("Ctrl+Shift")},
        {HotkeyAction::pasteLastResult, 9, ModifierFlag::control | ModifierFlag::option, false,
         ShortcutActivation::toggle, QStringLiteral("Ctrl+Alt+V")},
    };
    return defaults;
}

// Keeps the stored order. An empty list, or one whose entries are all dropped, gives an empty
// result; the defaults are not filled in here.
QList<HotkeyDefinition> normalizeStoredHotkeys(const QList<HotkeyDefinition>& stored)
{
    QList<HotkeyDefinition> result;
    QSet<HotkeySignature> seen;
    for (const HotkeyDefinition& definition : stored) {
        HotkeyDefinition candidate = normalized(definition);
        // Skipped before its signature is recorded, so a dropped ask shortcut does not claim its
        // keys: ask on Ctrl followed by dictate on Ctrl still keeps dictate.
        if (candidate.action == HotkeyAction::ask)
            continue;
        const HotkeySignature signature = candidate.signature();
        // The signature leaves out action and activation, so the first shortcut on a set of keys
        // wins: dictate on Ctrl followed by translate on Ctrl keeps only dictate.
        if (seen.contains(signature))
            continue;
        seen.insert(signature);
        result.append(std::move(candidate));
    }
    return result;
}

}  // namespace sovri
