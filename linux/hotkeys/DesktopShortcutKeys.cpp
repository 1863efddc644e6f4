/*
 * Translates stored key codes and modifier flags into the XKB names that desktop bindings use. A
 * key code becomes an X keycode, which is looked up in one fixed US keymap, so the result does not
 * depend on the user's layout. If that keymap cannot be built, no key has a name and only
 * shortcuts of modifiers alone remain bindable.
 */
#include "linux/hotkeys/DesktopShortcutKeys.h"

#include "core/model/hotkeys/HotkeySignature.h"
#include "linux/hotkeys/X11KeyTable.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <mutex>

namespace sovri {

namespace {

// Owns one reference to the context and one to the keymap, so copying is disabled to avoid
// releasing them twice. Either may be null after a failure, which the unref functions accept.
struct Keymap {
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;

    Keymap()
    {
        // Keeps XKB defaults set in the environment from changing the fixed US layout.
        context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        if (!context)
            return;
        const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
        keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    ~Keymap()
    {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    Keymap(const Keymap&) = delete;
    Keymap& operator=(const Keymap&) = delete;
};

// Compiled once: a keymap takes milliseconds, and the names never change.
const Keymap& usKeymap()
{
    static const Keymap keymap;
    return keymap;
}

}  // namespace

std::optional<quint32> DesktopShortcutKeys::xkbKeycode(qint64 keyCode)
{
    if (const std::optional<quint8> x = X11KeyTable::xKeycode(keyCode))
        return *x;
    return std::nullopt;
}

std::optional<QString> DesktopShortcutKeys::keysymName(qint64 keyCode)
{
    const std::optional<quint32> code = xkbKeycode(keyCode);
    const Keymap& us = usKeymap();
    if (!code || !us.keymap)
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    // Layout 0 at level 0 is the key without Shift, so the Q key is named "q". A key without a
    // symbol gives none.
    if (xkb_keymap_key_get_syms_by_level(us.keymap, *code, 0, 0, &syms) < 1 || !syms)
        return std::nullopt;
    char name[64];
    if (xkb_keysym_get_name(syms[0], name, sizeof name) <= 0)
        return std::nullopt;
    return QString::fromLatin1(name);
}

// The order is fixed whatever the input, and flags outside these four are dropped.
QList<DesktopShortcutKeys::Modifier> DesktopShortcutKeys::modifiers(quint64 flags)
{
    QList<Modifier> result;
    if (flags & ModifierFlag::control)
        result.append(Modifier::control);
    if (flags & ModifierFlag::shift)
        result.append(Modifier::shift);
    if (flags & ModifierFlag::option)
        result.append(Modifier::alt);
    if (flags & ModifierFlag::command)
        result.append(Modifier::super);
    return result;
}

QStringList DesktopShortcutKeys::modifierKeysyms(Modifier modifier)
{
    switch (modifier) {
    case Modifier::control: return {QStringLiteral("Control_L"), QStringLiteral("Control_R")};
    case Modifier::shift: return {QStringLiteral("Shift_L"), QStringLiteral("Shift_R")};
    case Modifier::alt: return {QStringLiteral("Alt_L"), QStringLiteral("Alt_R")};
    case Modifier::super: return {QStringLiteral("Super_L"), QStringLiteral("Super_R")};
    }
    return {};
}

bool DesktopShortcutKeys::isBindable(const HotkeyDefinition& definition)
{
    if (definition.usesFunctionKey || (definition.modifiers & ModifierFlag::function))
        return false;
    // A shortcut without a key needs at least one modifier that takes part in comparison.
    if (!definition.keyCode)
        return (definition.modifiers & ModifierFlag::comparedMask) != 0;
    return keysymName(*definition.keyCode).has_value();
}

}  // namespace sovri
