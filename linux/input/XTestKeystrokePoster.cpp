/*
 * Holds one X connection for the object's whole life and sends fake key events over it. Each post
 * reads the server's keymap afresh, resolves every chord, and only then lifts held modifiers,
 * presses the chords and restores the modifiers. The mutex keeps keyCode() and post() from using
 * the connection's keyboard queries at once. The connection is entered in the ledger when opened
 * and removed before it closes, and each key is noted there before its request.
 */
#include "linux/input/XTestKeystrokePoster.h"

#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/accessibility/AccessibilityStatus.h"
#include "linux/input/InjectedKeyLedger.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace sovri {

// One reading of the keymap and its state; the shared pointers carry the xkb unref functions, so
// copies of a Layout share both.
struct XTestKeystrokePoster::Layout {
    std::shared_ptr<xkb_keymap> keymap;
    std::shared_ptr<xkb_state> state;

    // The first key whose level-one symbol in the current group is `keysym`.
    std::optional<quint8> keyFor(xkb_keysym_t wanted, bool ignoreCase) const
    {
        const xkb_keycode_t min = xkb_keymap_min_keycode(keymap.get());
        // Core X key codes are one byte, so the cap makes the narrowing cast below lossless.
        const xkb_keycode_t max = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap.get()), 255);
        for (xkb_keycode_t key = min; key <= max; ++key) {
            // The group is asked per key, since keys may have different numbers of groups; a key
            // with none is skipped.
            const xkb_layout_index_t group = xkb_state_key_get_layout(state.get(), key);
            if (group == XKB_LAYOUT_INVALID)
                continue;
            const xkb_keysym_t* syms = nullptr;
            // Level 0 is the key without Shift. A symbol that sits only on a higher level is not
            // found.
            const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), key, group, 0, &syms);
            for (int i = 0; i < count; ++i) {
                xkb_keysym_t sym = syms[i];
                if (ignoreCase)
                    sym = xkb_keysym_to_lower(sym);
                if (sym == wanted)
                    return quint8(key);
            }
        }
        return std::nullopt;
    }
};

XTestKeystrokePoster::XTestKeystrokePoster()
{
    // The accessibility switch's first reading starts now, well before the first paste asks it.
    AccessibilityStatus::shared();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even on failure, and that object must be disconnected too.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    const auto* xtest = xcb_get_extension_data(connection, &xcb_test_id);
    m_xtest = xtest && xtest->present;
    m_resourceBase = xcb_get_setup(connection)->resource_id_base;
    InjectedKeyLedger::shared().registerPoster(m_resourceBase);
}

XTestKeystrokePoster::~XTestKeystrokePoster()
{
    if (!m_connection)
        return;
    InjectedKeyLedger::shared().unregisterPoster(m_resourceBase);
    xcb_disconnect(m_connection);
}

bool XTestKeystrokePoster::postingAllowed()
{
    // The kept reading: this is asked on the user-interface thread at every paste.
    return m_connection && m_xtest && AccessibilityPreflight::accessibilityBusEnabled();
}

std::optional<XTestKeystrokePoster::Layout> XTestKeystrokePoster::currentLayout()
{
    if (!m_connection)
        return std::nullopt;
    // xkbcommon-x11 needs the extension set up on the connection before the device calls below.
    if (!xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(m_connection);
    if (device < 0)
        return std::nullopt;
    // The keymap comes from the server, so the context needs no include paths on disk.
    std::shared_ptr<xkb_context> context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), &xkb_context_unref);
    if (!context)
        return std::nullopt;
    std::shared_ptr<xkb_keymap> keymap(
        xkb_x11_keymap_new_from_device(context.get(), m_connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!keymap)
        return std::nullopt;
    // The state carries the active group, which keyFor() needs to pick the symbols now in force.
    std::shared_ptr<xkb_state> state(xkb_x11_state_new_from_device(keymap.get(), m_connection, device), &xkb_state_unref);
    if (!state)
        return std::nullopt;
    return Layout {keymap, state};
}

std::optional<quint8> XTestKeystrokePoster::keyCode(QChar letter)
{
    std::lock_guard lock(m_mutex);
    auto layout = currentLayout();
    if (!layout)
        return std::nullopt;
    return layout->keyFor(xkb_keysym_to_lower(xkb_utf32_to_keysym(letter.toLower().unicode())), true);
}

// xcb only buffers the request here; the round trip that ends post() flushes it. In a fake key
// event the time argument is a delay, so XCB_CURRENT_TIME, which is zero, means at once.
void XTestKeystrokePoster::fakeKey(quint8 keycode, bool press)
{
    InjectedKeyLedger::shared().notePosted(keycode, press);
    xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
}

bool XTestKeystrokePoster::post(const QList<KeyChord>& chords)
{
    std::lock_guard lock(m_mutex);
    if (!m_connection || !m_xtest)
        return false;
    auto layout = currentLayout();
    if (!layout)
        return false;
    // Control and Shift are looked up by symbol too, so a remapped Control is pressed where the
    // layout has it.
    const auto control = layout->keyFor(XKB_KEY_Control_L, false);
    const auto shift = layout->keyFor(XKB_KEY_Shift_L, false);
    if (!control)
        return false;
    struct Resolved { quint8 key; bool shift; };
    QList<Resolved> keys;
    for (const KeyChord& chord : chords) {
        const auto key = layout->keyFor(xkb_keysym_to_lower(xkb_utf32_to_keysym(chord.letter.toLower().unicode())), true);
        if (chord.shift && !shift)
            return false;
        // A letter missing from the current group falls back to its position: where no key gives a
        // plain v, paste(true) becomes key 55 with Shift.
        keys.append({key.value_or(chord.fallbackKeycode), chord.shift});
    }

    // Modifier keys held down now (Lock and Num Lock are states, not held keys: left alone).
    QList<quint8> held;
    std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> pressed(
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr), &std::free);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> modifiers(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr), &std::free);
    if (pressed && modifiers) {
        const int perModifier = modifiers->keycodes_per_modifier;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
        for (int modifier = 0; modifier < 8; ++modifier) {
            if (modifier == 1 || modifier == 4)  // Lock, Mod2 (Num Lock)
                continue;
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                // The keymap reply holds one bit per key: code 37 is bit 5 of byte 4. Code 0 marks
                // an empty slot, and a key listed under two modifiers must be released only once.
                if (code && (pressed->keys[code / 8] & (1 << (code % 8))) && !held.contains(code))
                    held.append(code);
            }
        }
    }

    // Released first, or a held Alt or Super would turn the chord into another shortcut.
    for (quint8 key : held)
        fakeKey(key, false);
    for (const Resolved& key : keys) {
        // Strictly nested: Control goes down first and up last, so the letter is pressed and
        // released with its modifiers in force.
        fakeKey(*control, true);
        if (key.shift)
            fakeKey(*shift, true);
        fakeKey(key.key, true);
        fakeKey(key.key, false);
        if (key.shift)
            fakeKey(*shift, false);
        fakeKey(*control, false);
    }
    for (quint8 key : held)
        fakeKey(key, true);
    // A round trip: the server has handled every key when this returns.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return true;
}

}  // namespace sovri
