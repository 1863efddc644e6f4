#pragma once

#include <cstdint>

#include <xkbcommon/xkbcommon.h>

struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct wl_seat;

namespace sovri {

// One zwp_virtual_keyboard_v1 sending keys as a physical keyboard does: with a keymap of ours, key
// codes looked up in it by keysym, and after a key that changes them, the modifiers (Wayland
// clients take modifiers from that event, not from the keys). Shared by the Wayland side channel
// and the tests' compositor harness, so both speak the protocol one way.
class VirtualKeyboardKeys {
public:
    // The US layout, as a keyboard with no settings of the user's has it; null when it does not compile.
    static xkb_keymap* usKeymap(xkb_context* context);
    // The key whose first level in the first layout is `keysymName` ("v", "Control_L"), or
    // XKB_KEYCODE_INVALID.
    static xkb_keycode_t keycode(xkb_keymap* keymap, const char* keysymName);

    VirtualKeyboardKeys() = default;
    ~VirtualKeyboardKeys();
    VirtualKeyboardKeys(const VirtualKeyboardKeys&) = delete;
    VirtualKeyboardKeys& operator=(const VirtualKeyboardKeys&) = delete;

    // A new device on `seat` that uses `keymap`; false (and no device) when the keymap cannot be
    // handed over.
    bool create(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat, xkb_keymap* keymap);
    // The destroy request; nothing more is sent.
    void destroy();
    bool isCreated() const { return m_keyboard; }

    // Queues the key (and the modifiers it changed); the caller flushes.
    bool send(const char* keysymName, bool pressed);
    bool send(xkb_keycode_t code, bool pressed);

private:
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    std::uint32_t m_sentModifiers[4] = {};
};

}  // namespace sovri
