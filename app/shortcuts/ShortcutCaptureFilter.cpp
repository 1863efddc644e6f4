/*
 * Turns the key events of one window into ShortcutRecorderInput values for a handler while a
 * shortcut is being recorded. An application-wide event filter is installed only while capture is
 * active and a window is set, and it swallows the key events of that window and its items. m_held
 * notes by X keycode which modifier keys are down, and the flags of each input are computed from
 * it, not from Qt's modifier state. The modifier map, read when capture starts unless one was
 * given, decides for keycodes that the fixed key table does not list as modifiers.
 */
#include "app/shortcuts/ShortcutCaptureFilter.h"

#include "app/shortcuts/ShortcutRecorderRules.h"
#include "linux/hotkeys/X11KeyTable.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

namespace sovri {

namespace {

// Compared with the result of X11KeyTable::keyCode(), so it is not an X keycode.
constexpr qint64 escapeKeyCode = 53;

// The key's name from its keysym: the character it types, else the keysym's own name.
std::optional<QString> keysymText(quint32 keysym)
{
    if (keysym == 0)
        return std::nullopt;
    const char32_t scalar = xkb_keysym_to_utf32(keysym);
    // Control characters are left to the keysym's name: Return types 0x0D and is therefore called
    // "Return". Zero, for a keysym that types nothing, falls through as well.
    if (scalar >= 0x20 && scalar != 0x7F)
        return QString::fromUcs4(&scalar, 1);
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) > 0)
        return QString::fromLatin1(name);
    return std::nullopt;
}

}  // namespace

ShortcutCaptureFilter::ShortcutCaptureFilter(QObject* parent) : QObject(parent) {}

ShortcutCaptureFilter::~ShortcutCaptureFilter()
{
    // The application object may already be gone when this filter is destroyed.
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void ShortcutCaptureFilter::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    m_window = window;
    // The release of a key held in the former window may never be seen here, and its flag would
    // stay set.
    m_held.reset();
    updateInstallation();
}

void ShortcutCaptureFilter::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    m_held.reset();
    if (active && !m_modifierMapGiven)
        m_modifierMap = readModifierMap();
    updateInstallation();
}

void ShortcutCaptureFilter::updateInstallation()
{
    const bool wanted = m_active && m_window;
    // Without an application object m_installed keeps its value, so a later call can still install
    // the filter.
    if (wanted == m_installed || !QCoreApplication::instance())
        return;
    if (wanted)
        QCoreApplication::instance()->installEventFilter(this);
    else
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = wanted;
}

ShortcutCaptureFilter::ModifierMap ShortcutCaptureFilter::readModifierMap()
{
    ModifierMap map{};
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Without an X11 connection the map stays all zero, and flagOf() then knows only the modifiers
    // of the fixed table.
    if (!connection)
        return map;
    // One round trip on the application's own connection, once per recording.
    xcb_get_modifier_mapping_reply_t* reply
        = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
    if (!reply)
        return map;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    // Shift, Control, Mod1 and Mod4 are the four the stored key space has.
    for (const int index : {0, 2, 3, 6}) {
        // The reply is a flat array with one row per modifier, and the row's index is also the bit
        // number in X's modifier mask. With 4 keycodes per row, Control (index 2) has entries 8 to
        // 11 and mask 4.
        const quint64 flag = X11KeyTable::flags(1u << index);
        for (int i = 0; i < perModifier; ++i) {
            // Zero marks an unused slot. A key listed under several modifiers collects all their
            // flags, which flagOf() narrows to one.
            if (const xcb_keycode_t code = codes[index * perModifier + i])
                map[code] |= flag;
        }
    }
    // The reply is allocated by xcb with malloc and belongs to the caller.
    free(reply);
    return map;
}

bool ShortcutCaptureFilter::belongsToWindow(QObject* watched) const
{
    if (!m_window)
        return false;
    if (watched == m_window)
        return true;
    if (auto* item = qobject_cast<QQuickItem*>(watched))
        return item->window() == m_window;
    return false;
}

bool ShortcutCaptureFilter::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    if (!m_active || !belongsToWindow(watched))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed: the key comes back as a press, which is read below.
        event->accept();
        return true;
    }
    // An item gets a key only when the window passes it on, and the window's is read.
    if (watched == m_window)
        handleKey(*static_cast<QKeyEvent*>(event));
    return true;
}

quint64 ShortcutCaptureFilter::flagOf(quint8 xKeycode) const
{
    if (const auto flag = X11KeyTable::modifierFlag(xKeycode))
        return *flag;
    // Keeps the lowest set bit, as one key must stand for one flag: binary 1010 becomes 0010, and
    // zero stays zero for an ordinary key.
    const quint64 mapped = m_modifierMap[xKeycode];
    return mapped & -mapped;
}

// Computed from the keys that are down, so letting go of one Shift while the other is held keeps
// the Shift flag.
quint64 ShortcutCaptureFilter::heldFlags() const
{
    quint64 flags = 0;
    for (std::size_t x = 0; x < m_held.size(); ++x) {
        if (m_held.test(x))
            flags |= flagOf(quint8(x));
    }
    return flags;
}

void ShortcutCaptureFilter::handleKey(const QKeyEvent& event)
{
    const quint32 scanCode = event.nativeScanCode();
    // X keycodes fit in 8 bits; zero means that the event carries no native code.
    if (scanCode == 0 || scanCode > 255)
        return;
    const bool press = event.type() == QEvent::KeyPress;
    // Auto-repeat sends releases while the key is still down; passed on, they would look like the
    // end of the press.
    if (!press && event.isAutoRepeat())
        return;
    const quint8 xKeycode = quint8(scanCode);
    const quint64 modifierFlag = flagOf(xKeycode);
    const qint64 keyCode = modifierFlag ? X11KeyTable::modifierKeyCode(modifierFlag) : X11KeyTable::keyCode(xKeycode);

    // The lock keys toggle a state, as the modifiers change theirs: they reach the recorder as such.
    if (modifierFlag || keyCode == shortcutRules::capsLockKeyCode || keyCode == shortcutRules::numLockKeyCode) {
        if (press && event.isAutoRepeat())
            return;
        // Updated before heldFlags() is called, so the input carries the state after the change:
        // pressing Shift reports it set, releasing the last Shift reports it clear. Lock keys
        // without a flag are never put in m_held.
        if (modifierFlag)
            m_held.set(xKeycode, press);
        if (m_handler)
            m_handler(ShortcutRecorderInput::flagsChanged(keyCode, heldFlags()));
        return;
    }
    // Ends here without reaching the handler, even when modifiers are held.
    if (press && keyCode == escapeKeyCode) {
        if (m_onEscape)
            m_onEscape();
        return;
    }
    if (!m_handler)
        return;
    if (press) {
        const auto name = shortcutRules::shortcutKeyName(keyCode, keysymText(event.nativeVirtualKey()));
        m_handler(ShortcutRecorderInput::keyDown(keyCode, heldFlags(), name));
    } else {
        m_handler(ShortcutRecorderInput::keyUp(keyCode, heldFlags()));
    }
}

}  // namespace sovri
