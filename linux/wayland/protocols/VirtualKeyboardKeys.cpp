/*
 * Types keys into the compositor through a virtual keyboard that carries its own keymap. A caller
 * compiles a keymap, hands it to create() with the manager and seat, then sends each press and
 * release; send() fails until create() has succeeded. An xkb state mirrors the keys sent, so
 * modifier changes are worked out here and announced after the key. Requests only enter
 * libwayland's buffer, and flushing the display is left to the caller.
 */
#include "VirtualKeyboardKeys.h"

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace sovri {

namespace {

std::uint32_t milliseconds()
{
    using namespace std::chrono;
    // The 32-bit count wraps after about 49.7 days, so only differences between timestamps mean
    // anything.
    return std::uint32_t(duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// The caller owns the returned reference; null when there is no context or compilation fails.
xkb_keymap* VirtualKeyboardKeys::usKeymap(xkb_context* context)
{
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    return context ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
}

xkb_keycode_t VirtualKeyboardKeys::keycode(xkb_keymap* keymap, const char* keysymName)
{
    const xkb_keysym_t keysym = xkb_keysym_from_name(keysymName, XKB_KEYSYM_NO_FLAGS);
    // Only the first layout's unshifted level is searched, and the lowest matching code wins: "v"
    // gives 55 on the US map, while "V" needs Shift and finds nothing.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) > 0 && syms[0] == keysym)
            return code;
    }
    return XKB_KEYCODE_INVALID;
}

VirtualKeyboardKeys::~VirtualKeyboardKeys()
{
    destroy();
}

bool VirtualKeyboardKeys::create(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, xkb_keymap* keymap)
{
    destroy();
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text)
        return false;
    // The terminating NUL is counted, as it is part of the keymap text the compositor maps.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = ::memfd_create("sovri-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
    std::free(text);
    m_state = written ? xkb_state_new(keymap) : nullptr;
    if (!m_state) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Our own reference, so the caller may release its keymap after this returns.
    m_keymap = xkb_keymap_ref(keymap);
    std::memset(m_sentModifiers, 0, sizeof m_sentModifiers);
    m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    // libwayland duplicates the descriptor while queuing the request, so ours can be closed at
    // once.
    zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
    ::close(fd);
    return true;
}

// Must run while the Wayland connection is still open, since it sends a request. Clearing the
// pointers makes a second call harmless.
void VirtualKeyboardKeys::destroy()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    m_keyboard = nullptr;
    xkb_state_unref(m_state);
    m_state = nullptr;
    xkb_keymap_unref(m_keymap);
    m_keymap = nullptr;
}

bool VirtualKeyboardKeys::send(const char* keysymName, bool pressed)
{
    return m_keyboard && send(keycode(m_keymap, keysymName), pressed);
}

bool VirtualKeyboardKeys::send(xkb_keycode_t code, bool pressed)
{
    if (!m_keyboard || code == XKB_KEYCODE_INVALID)
        return false;
    // Wayland key codes are evdev's, XKB's less 8.
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), code - 8,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(m_state, code, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Pressing Ctrl turns the depressed mask from 0 to 4, which is sent; V leaves it at 4, so
    // nothing follows; releasing Ctrl sends 0 again.
    const std::uint32_t modifiers[4] = {
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE),
    };
    // As a keyboard does: the modifiers after the key that changed them.
    if (std::memcmp(modifiers, m_sentModifiers, sizeof modifiers) != 0) {
        std::memcpy(m_sentModifiers, modifiers, sizeof modifiers);
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, modifiers[0], modifiers[1], modifiers[2], modifiers[3]);
    }
    return true;
}

}  // namespace sovri
