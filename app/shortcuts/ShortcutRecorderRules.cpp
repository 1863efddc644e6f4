/*
 * Decides which key combinations are refused and builds the names shown for the others.
 * validateShortcutCombination() runs its checks in a fixed order and returns the first refusal,
 * ending with the fixed reserved list and then the desktop's own. Gestures of modifiers alone do
 * not pass through it; for them the recorder state calls the two reserved checks itself, without a
 * key code. The desktop list is the only changing state here and is guarded by a mutex, while the
 * rest works on its arguments.
 */
#include "app/shortcuts/ShortcutRecorderRules.h"

#include "app/localization/SourceText.h"
#include "core/model/hotkeys/HotkeySignature.h"

#include <QCoreApplication>

#include <algorithm>
#include <bit>
#include <initializer_list>
#include <mutex>

namespace sovri::shortcutRules {

namespace {

// Stored key codes (ANSI positions).
namespace key {
// Since a is 0, a missing key has to be an empty optional and cannot be written as zero.
constexpr qint64 a = 0, s = 1, d = 2, f = 3, z = 6, x = 7, c = 8, v = 9, q = 12, w = 13, y = 16, t = 17,
                 o = 31, p = 35, l = 37, n = 45, tab = 48, space = 49, grave = 50, backspace = 51,
                 forwardDelete = 117, f1 = 122, f2 = 120, f3 = 99, f4 = 118, f5 = 96, f6 = 97, f7 = 98, f8 = 100,
                 f9 = 101, f10 = 109, f11 = 103, f12 = 111, left = 123, right = 124, down = 125, up = 126;
}

constexpr quint64 shift = ModifierFlag::shift;
constexpr quint64 control = ModifierFlag::control;
constexpr quint64 alt = ModifierFlag::option;
constexpr quint64 super = ModifierFlag::command;

// An absent code matches no list, so the rules about particular keys cannot catch a modifier-only
// gesture.
bool among(std::optional<qint64> code, std::initializer_list<qint64> codes)
{
    return code && std::find(codes.begin(), codes.end(), *code) != codes.end();
}

constexpr std::initializer_list<qint64> arrows = {key::left, key::right, key::down, key::up};

bool isArrow(std::optional<qint64> code) { return among(code, arrows); }

bool isFunctionKey(std::optional<qint64> code)
{
    return among(code, {key::f1, key::f2, key::f3, key::f4, key::f5, key::f6, key::f7, key::f8, key::f9, key::f10,
                        key::f11, key::f12});
}

const QString& bareKeyMessage()
{
    static const QString message = sovri::key(QT_TRANSLATE_NOOP(
        "Localizable", "单独字母、数字、空格和重音符会影响日常输入，请选择修饰键或组合键。"));
    return message;
}

bool isAlphanumericCharacter(const QString& name)
{
    // Counting code points rather than UTF-16 units lets a letter stored as a surrogate pair count
    // as one character. "K" qualifies, while "F5" has two code points and does not, so F5 may be
    // used alone.
    const QList<uint> scalars = name.toUcs4();
    if (scalars.size() != 1)
        return false;
    const uint scalar = scalars.front();
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

struct DesktopReserved {
    std::mutex lock;
    QList<HotkeySignature> signatures;
};

DesktopReserved& desktopReserved()
{
    // Built on first use, which C++ guarantees to happen once even when several threads arrive
    // together.
    static DesktopReserved reserved;
    return reserved;
}

}  // namespace

void setDesktopReservedShortcuts(QList<HotkeySignature> signatures)
{
    // Stored signatures are masked like the ones looked up, or a stray bit would keep equal
    // combinations from matching. This runs before the lock is taken, as the list is still the
    // caller's copy.
    for (HotkeySignature& signature : signatures)
        signature.modifiers &= modifierMask;
    DesktopReserved& reserved = desktopReserved();
    std::lock_guard guard(reserved.lock);
    // Replaces the whole list: entries from an earlier call do not survive.
    reserved.signatures = std::move(signatures);
}

bool isDesktopReservedShortcut(std::optional<qint64> keyCode, quint64 modifiers)
{
    const HotkeySignature wanted{keyCode, modifiers & modifierMask};
    DesktopReserved& reserved = desktopReserved();
    std::lock_guard guard(reserved.lock);
    return reserved.signatures.contains(wanted);
}

const QString& desktopReservedMessage()
{
    static const QString message =
        sovri::key(QT_TRANSLATE_NOOP("Localizable", "桌面已把这个组合用于其他功能，请选择其他快捷键。"));
    return message;
}

int modifierCount(quint64 modifiers) { return std::popcount(modifiers & modifierMask); }

std::optional<QString> validateShortcutCombination(const QString& keyName, qint64 keyCode, quint64 modifiers)
{
    const quint64 m = modifiers & modifierMask;
    // Three modifiers and the key make four keys: Ctrl+Alt+Shift+K is refused here, Ctrl+Alt+K
    // goes on to the next checks.
    if (modifierCount(m) >= 3)
        return sovri::key(QT_TRANSLATE_NOOP("Localizable", "快捷键最多使用三个按键。"));
    // These two go by code because the name test below misses them: "Space" is five characters
    // long and the grave accent is neither letter nor digit.
    if (m == 0 && (keyCode == key::space || keyCode == key::grave))
        return bareKeyMessage();
    // Any modifier lifts this rule, Shift included, so Shift+K passes.
    if (m == 0 && isAlphanumericCharacter(keyName))
        return bareKeyMessage();
    if (isReservedSystemShortcut(keyCode, m))
        return sovri::key(QT_TRANSLATE_NOOP("Localizable", "这个组合由系统或常用编辑命令使用，请选择其他快捷键。"));
    if (isDesktopReservedShortcut(keyCode, m))
        return desktopReservedMessage();
    return std::nullopt;
}

bool isReservedSystemShortcut(std::optional<qint64> keyCode, quint64 m)
{
    // Shift is ignored for the two lists that follow, so Ctrl+Shift+V is refused like Ctrl+V. They
    // compare for equality, so another modifier such as Super or Fn takes the combination out of
    // them.
    const quint64 withoutShift = m & ~shift;
    if (withoutShift == control
        && among(keyCode, {key::a, key::c, key::v, key::x, key::z, key::y, key::s, key::o, key::n, key::w, key::q,
                           key::p, key::f, key::t, key::tab}))
        return true;
    if (withoutShift == alt && among(keyCode, {key::tab, key::f2, key::f4}))
        return true;
    // From here to the last rule, bits are tested instead of compared, so further modifiers do not
    // lift the refusal: Ctrl+Super+Left is caught just as Super+Left is.
    if ((m & control) && (m & alt)
        && (among(keyCode, {key::forwardDelete, key::backspace, key::t, key::l}) || isFunctionKey(keyCode)
            || isArrow(keyCode)))
        return true;
    if ((m & (control | alt | super)) && keyCode == key::space)
        return true;
    if ((m & (control | super)) && isArrow(keyCode))
        return true;
    if ((m & super) && among(keyCode, {key::l, key::d, key::tab}))
        return true;
    // Only Super entirely by itself is refused; Super+Shift without a key passes.
    return !keyCode && m == super;
}

QString shortcutDisplayName(quint64 modifiers, const std::optional<QString>& keyName)
{
    QStringList parts;
    if (modifiers & ModifierFlag::function)
        parts << QStringLiteral("Fn");
    if (modifiers & control)
        parts << QStringLiteral("Ctrl");
    if (modifiers & alt)
        parts << QStringLiteral("Alt");
    if (modifiers & shift)
        parts << QStringLiteral("Shift");
    if (modifiers & super)
        parts << QStringLiteral("Super");
    if (keyName)
        parts << *keyName;
    return parts.join(QLatin1Char('+'));
}

std::optional<QString> shortcutKeyName(qint64 keyCode, const std::optional<QString>& characters)
{
    struct Name {
        qint64 code;
        const char* name;
    };
    static constexpr Name names[] = {
        {36, "Return"},     {48, "Tab"},   {49, "Space"},  {51, "Backspace"}, {71, "Clear"},  {76, "Enter"},
        {96, "F5"},         {97, "F6"},    {98, "F7"},     {99, "F3"},        {100, "F8"},    {101, "F9"},
        {103, "F11"},       {109, "F10"},  {111, "F12"},   {114, "Insert"},   {115, "Home"},  {116, "Page Up"},
        {117, "Delete"},    {118, "F4"},   {119, "End"},   {120, "F2"},       {121, "Page Down"}, {122, "F1"},
        {123, "\u2190"},    {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
    };
    // The table comes before the characters because keys such as Space or Tab would otherwise be
    // named by blank text. Code 49 with " " gives "Space", while code 0 with "a" is not listed and
    // gives "A".
    for (const Name& entry : names) {
        if (entry.code == keyCode)
            return QString::fromUtf8(entry.name);
    }
    if (!characters || characters->isEmpty())
        return std::nullopt;
    return characters->toUpper();
}

}  // namespace sovri::shortcutRules
