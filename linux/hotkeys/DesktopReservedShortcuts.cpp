/*
 * Turns the binding notations of GNOME and sway into signatures made of a stored key code and
 * modifier flags, so that they can be compared with recorded shortcuts. Each parser collects the
 * modifiers and passes the remaining key name to signature, which looks it up through keyCode. A
 * binding with any part that is not understood gives no signature at all, rather than a partial
 * one. read chooses the source for the desktop, and the Plasma list goes through the sway parser
 * as well.
 */
#include "linux/hotkeys/DesktopReservedShortcuts.h"

#include "linux/hotkeys/DesktopShortcutKeys.h"
#include "linux/hotkeys/GnomeShortcuts.h"
#include "linux/hotkeys/SwayShortcuts.h"
#include "linux/hotkeys/X11KeyTable.h"

#include <QHash>

#include <xkbcommon/xkbcommon.h>

namespace sovri {

namespace {

// Names are compared in lower case, and several share a flag: "Primary" and "Ctrl" both give
// control, "Mod4" and "Logo" both give command. An unknown name gives none, which makes the
// calling parser reject the binding.
std::optional<quint64> modifierFlag(QStringView name)
{
    static const QHash<QString, quint64> flags{
        {QStringLiteral("control"), ModifierFlag::control}, {QStringLiteral("ctrl"), ModifierFlag::control},
        {QStringLiteral("primary"), ModifierFlag::control}, {QStringLiteral("shift"), ModifierFlag::shift},
        {QStringLiteral("alt"), ModifierFlag::option},      {QStringLiteral("mod1"), ModifierFlag::option},
        {QStringLiteral("super"), ModifierFlag::command},   {QStringLiteral("mod4"), ModifierFlag::command},
        {QStringLiteral("meta"), ModifierFlag::command},    {QStringLiteral("logo"), ModifierFlag::command},
    };
    const auto found = flags.constFind(name.toString().toLower());
    if (found == flags.cend())
        return std::nullopt;
    return *found;
}

// A modifier keysym alone ("Super_L") is the modifier-only gesture of its flag.
std::optional<quint64> modifierKeysymFlag(QStringView keysym)
{
    const std::optional<qint64> code = DesktopReservedShortcuts::keyCode(keysym);
    if (!code)
        return std::nullopt;
    return modifierFlagForKeyCode(*code);
}

// "Super_L" alone gives no key code and the command flag, and "Alt+Super_L" gives no key code with
// option and command. An ordinary key keeps its code, so "Super+l" is the code of l with command.
// An empty key name, as in "<Control>", gives none.
std::optional<HotkeySignature> signature(quint64 modifiers, QStringView keysym)
{
    if (keysym.isEmpty())
        return std::nullopt;
    if (const std::optional<quint64> flag = modifierKeysymFlag(keysym))
        return HotkeySignature{std::nullopt, modifiers | *flag};
    const std::optional<qint64> code = DesktopReservedShortcuts::keyCode(keysym);
    if (!code)
        return std::nullopt;
    return HotkeySignature{*code, modifiers};
}

}  // namespace

std::optional<qint64> DesktopReservedShortcuts::keyCode(QStringView keysym)
{
    // Built once, on first use, by asking DesktopShortcutKeys for the name of each key in the X
    // range 8 to 255. Being the reverse of that naming, it finds exactly the keys that can be
    // named there. Where two keys share a name, the later one wins.
    static const QHash<QString, qint64> codes = [] {
        QHash<QString, qint64> table;
        for (int x = 8; x < 256; ++x) {
            const qint64 stored = X11KeyTable::keyCode(quint8(x));
            if (const std::optional<QString> name = DesktopShortcutKeys::keysymName(stored))
                table.insert(name->toLower(), stored);
        }
        return table;
    }();
    // Through the keysym, so that aliases ("Page_Up" for "Prior") and capitals find the key.
    const QByteArray name = keysym.toString().toLatin1();
    // The exact spelling goes first because case can matter in keysym names: "a" and "A" are
    // different symbols. The second lookup accepts names written in another case.
    xkb_keysym_t symbol = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol)
        symbol = xkb_keysym_from_name(name.constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (symbol == XKB_KEY_NoSymbol)
        return std::nullopt;
    char canonical[64];
    // The table holds unshifted names, so a capital is lowered first: "Q" becomes the symbol q and
    // finds that key.
    if (xkb_keysym_get_name(xkb_keysym_to_lower(symbol), canonical, sizeof canonical) <= 0)
        return std::nullopt;
    const auto found = codes.constFind(QString::fromLatin1(canonical).toLower());
    if (found == codes.cend())
        return std::nullopt;
    return *found;
}

std::optional<HotkeySignature> DesktopReservedShortcuts::fromGnomeAccelerator(QStringView accelerator)
{
    quint64 modifiers = 0;
    QStringView rest = accelerator.trimmed();
    // For "<Control><Alt>Delete" the first round adds control and leaves "<Alt>Delete", the second
    // adds option and leaves "Delete" as the key. An unclosed bracket ends the parse with none.
    while (rest.startsWith(u'<')) {
        const qsizetype end = rest.indexOf(u'>');
        if (end < 0)
            return std::nullopt;
        const std::optional<quint64> flag = modifierFlag(rest.mid(1, end - 1));
        if (!flag)
            return std::nullopt;
        modifiers |= *flag;
        rest = rest.mid(end + 1);
    }
    return signature(modifiers, rest);
}

std::optional<HotkeySignature> DesktopReservedShortcuts::fromSwayBinding(QStringView combination)
{
    const QList<QStringView> parts = combination.trimmed().split(u'+');
    quint64 modifiers = 0;
    // The loop stops before the last part, which is the key: "Mod4+Shift+q" gives command and
    // shift, then q. A single part such as "Print" skips the loop and has no modifiers.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const std::optional<quint64> flag = modifierFlag(parts[i]);
        if (!flag)
            return std::nullopt;
        modifiers |= *flag;
    }
    return signature(modifiers, parts.isEmpty() ? QStringView() : parts.last());
}

QList<HotkeySignature> DesktopReservedShortcuts::read(DesktopShortcutKind kind)
{
    QList<HotkeySignature> result;
    switch (kind) {
    // Plasma is answered from the fixed list, without reading the user's settings.
    case DesktopShortcutKind::kde: return plasmaDefaults();
    case DesktopShortcutKind::sway:
        for (const QString& binding : SwayShortcuts::configuredBindings()) {
            // Bindings that cannot be parsed are skipped, so the result can be shorter than the
            // configured list.
            if (const std::optional<HotkeySignature> signature = fromSwayBinding(binding))
                result.append(*signature);
        }
        return result;
    case DesktopShortcutKind::gnome: return GnomeShortcuts::reservedCombinations();
    case DesktopShortcutKind::none: break;
    }
    return result;
}

QList<HotkeySignature> DesktopReservedShortcuts::plasmaDefaults()
{
    static const QList<HotkeySignature> defaults = [] {
        // In sway's notation, which fromSwayBinding reads.
        static const char* const shipped[] = {
            "Super_L",  // the launcher
            "Alt+F1", "Alt+F2", "Alt+space", "Alt+F3", "Alt+F4", "Alt+Tab", "Alt+Shift+Tab", "Alt+grave",
            "Super+Tab", "Super+Shift+Tab", "Ctrl+F1", "Ctrl+F2", "Ctrl+F3", "Ctrl+F4", "Ctrl+F7", "Ctrl+F8",
            "Ctrl+F9", "Ctrl+F10", "Ctrl+F12", "Super+d", "Super+l", "Super+w", "Super+g", "Super+v",
            "Super+period", "Super+Up", "Super+Down", "Super+Left", "Super+Right", "Super+Prior", "Super+Next",
            "Ctrl+Alt+Delete", "Ctrl+Alt+Shift+Delete", "Ctrl+Alt+Escape", "Ctrl+Alt+l", "Ctrl+Alt+t",
            "Ctrl+Escape", "Print", "Shift+Print", "Super+Print", "Super+Shift+Print",
        };
        // Parsed once and then shared by later calls. An entry whose key has no code is left out.
        QList<HotkeySignature> list;
        for (const char* combination : shipped) {
            if (const std::optional<HotkeySignature> parsed = fromSwayBinding(QString::fromLatin1(combination)))
                list.append(*parsed);
        }
        return list;
    }();
    return defaults;
}

}  // namespace sovri
