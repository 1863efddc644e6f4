#include "SwayVirtualInput.h"

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace sovri {

namespace {

// zwp_virtual_keyboard_unstable_v1, as its definition has it: the manager's request 0 is
// create_virtual_keyboard(seat, new id); the keyboard's requests are keymap(format, fd, size),
// key(time, key, state), modifiers(depressed, latched, locked, group) and destroy.
const wl_interface* const vkNoTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message vkKeyboardRequests[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(vkNoTypes)},
    {"key", "uuu", const_cast<const wl_interface**>(vkNoTypes)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(vkNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(vkNoTypes)},
};
const wl_interface vkKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, vkKeyboardRequests, 0, nullptr};
const wl_interface* vkCreateTypes[] = {&wl_seat_interface, &vkKeyboardInterface};
const wl_message vkManagerRequests[] = {{"create_virtual_keyboard", "on", vkCreateTypes}};
const wl_interface vkManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, vkManagerRequests, 0, nullptr};

// zwlr_virtual_pointer_unstable_v1: the manager's request 0 is create_virtual_pointer(seat or
// null, new id); the pointer's requests are motion, motion_absolute(time, x, y, x extent,
// y extent), button(time, button, state), axis, frame, and more after them; destroy is number 8.
const wl_message vpPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(vkNoTypes)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(vkNoTypes)},
    {"button", "uuu", const_cast<const wl_interface**>(vkNoTypes)},
    {"axis", "uuf", const_cast<const wl_interface**>(vkNoTypes)},
    {"frame", "", const_cast<const wl_interface**>(vkNoTypes)},
    {"axis_source", "u", const_cast<const wl_interface**>(vkNoTypes)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(vkNoTypes)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(vkNoTypes)},
    {"destroy", "", const_cast<const wl_interface**>(vkNoTypes)},
};
const wl_interface vpPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, vpPointerRequests, 0, nullptr};
const wl_interface* vpCreateTypes[] = {&wl_seat_interface, &vpPointerInterface};
const wl_message vpManagerRequests[] = {{"create_virtual_pointer", "?on", vpCreateTypes},
                                        {"destroy", "", const_cast<const wl_interface**>(vkNoTypes)}};
const wl_interface vpManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, vpManagerRequests, 0, nullptr};
enum : quint32 { vpMotionAbsolute = 1, vpButton = 2, vpFrame = 4, vpDestroy = 8 };
constexpr quint32 vpLeftButton = 0x110;  // BTN_LEFT

constexpr quint32 vkKeymapFormatXkbV1 = 1;
enum : quint32 { vkKeymap = 0, vkKey = 1, vkModifiers = 2, vkDestroy = 3 };

quint32 vkMilliseconds()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

struct SwayVirtualInputRegistry {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* keyboard = static_cast<SwayVirtualInput*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !keyboard->m_seat)
            keyboard->m_seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, vkManagerInterface.name) == 0)
            keyboard->m_manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &vkManagerInterface, 1));
        else if (std::strcmp(interface, vpManagerInterface.name) == 0)
            keyboard->m_pointerManager =
                static_cast<wl_proxy*>(wl_registry_bind(registry, name, &vpManagerInterface, 1));
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}
};

namespace {
const wl_registry_listener vkRegistryListener = {SwayVirtualInputRegistry::global,
                                                 SwayVirtualInputRegistry::globalRemove};
}

SwayVirtualInput::~SwayVirtualInput()
{
    if (m_keyboard) {
        wl_proxy_marshal_flags(m_keyboard, vkDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
        wl_display_roundtrip(m_display);
    }
    if (m_pointer)
        wl_proxy_marshal_flags(m_pointer, vpDestroy, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (m_manager)
        wl_proxy_destroy(m_manager);
    if (m_pointerManager)
        wl_proxy_destroy(m_pointerManager);
    if (m_seat)
        wl_proxy_destroy(m_seat);
    if (m_registry)
        wl_proxy_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
    xkb_state_unref(m_state);
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

bool SwayVirtualInput::connect(const QString& display, QString* error)
{
    m_display = wl_display_connect(display.toLocal8Bit().constData());
    if (!m_display) {
        *error = QStringLiteral("cannot connect to the Wayland display %1").arg(display);
        return false;
    }
    m_registry = reinterpret_cast<wl_proxy*>(wl_display_get_registry(m_display));
    wl_registry_add_listener(reinterpret_cast<wl_registry*>(m_registry), &vkRegistryListener, this);
    wl_display_roundtrip(m_display);
    if (!m_seat || !m_manager || !m_pointerManager) {
        *error = QStringLiteral("the compositor offers no seat, no virtual keyboard or no virtual pointer");
        return false;
    }
    m_pointer = wl_proxy_marshal_flags(m_pointerManager, 0, &vpPointerInterface, 1, 0, m_seat, nullptr);
    m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    const xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    m_keymap = m_context ? xkb_keymap_new_from_names(m_context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    m_state = m_keymap ? xkb_state_new(m_keymap) : nullptr;
    if (!m_state) {
        *error = QStringLiteral("the US keymap does not compile");
        return false;
    }
    char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("sovri-test-keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
    std::free(text);
    if (!written) {
        if (fd >= 0)
            ::close(fd);
        *error = QStringLiteral("the keymap cannot be written");
        return false;
    }
    m_keyboard = wl_proxy_marshal_flags(m_manager, 0, &vkKeyboardInterface, 1, 0, m_seat, nullptr);
    wl_proxy_marshal_flags(m_keyboard, vkKeymap, nullptr, 1, 0, vkKeymapFormatXkbV1, fd, quint32(size));
    ::close(fd);
    if (wl_display_roundtrip(m_display) < 0) {
        *error = QStringLiteral("sway refused the virtual keyboard");
        m_keyboard = nullptr;
        return false;
    }
    // The first key of a new device does not arrive.
    return chord({QStringLiteral("Shift_L")});
}

bool SwayVirtualInput::post(const QString& keysymName, bool pressed)
{
    if (!m_keyboard)
        return false;
    const xkb_keysym_t keysym = xkb_keysym_from_name(keysymName.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= xkb_keymap_max_keycode(m_keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms) > 0 && syms[0] == keysym)
            return send(code, pressed);
    }
    return false;
}

bool SwayVirtualInput::send(quint32 xkbKeycode, bool pressed)
{
    wl_proxy_marshal_flags(m_keyboard, vkKey, nullptr, 1, 0, vkMilliseconds(), xkbKeycode - 8, pressed ? 1u : 0u);
    xkb_state_update_key(m_state, xkbKeycode, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    const quint32 modifiers[4] = {
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
        xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE),
    };
    // As a keyboard does: the modifiers after the key that changed them.
    if (std::memcmp(modifiers, m_sentModifiers, sizeof modifiers) != 0) {
        std::memcpy(m_sentModifiers, modifiers, sizeof modifiers);
        wl_proxy_marshal_flags(m_keyboard, vkModifiers, nullptr, 1, 0, modifiers[0], modifiers[1], modifiers[2],
                               modifiers[3]);
    }
    return wl_display_flush(m_display) >= 0;
}

bool SwayVirtualInput::sync()
{
    return m_display && wl_display_roundtrip(m_display) >= 0;
}

bool SwayVirtualInput::click(int x, int y)
{
    if (!m_pointer)
        return false;
    wl_proxy_marshal_flags(m_pointer, vpMotionAbsolute, nullptr, 1, 0, vkMilliseconds(), quint32(x), quint32(y), 1280u,
                           720u);
    wl_proxy_marshal_flags(m_pointer, vpFrame, nullptr, 1, 0);
    for (const quint32 state : {1u, 0u}) {
        wl_proxy_marshal_flags(m_pointer, vpButton, nullptr, 1, 0, vkMilliseconds(), vpLeftButton, state);
        wl_proxy_marshal_flags(m_pointer, vpFrame, nullptr, 1, 0);
    }
    return sync();
}

bool SwayVirtualInput::press(const QString& keysym)
{
    return post(keysym, true) && sync();
}

bool SwayVirtualInput::release(const QString& keysym)
{
    return post(keysym, false) && sync();
}

bool SwayVirtualInput::chord(const QStringList& keysyms)
{
    for (const QString& keysym : keysyms) {
        if (!post(keysym, true))
            return false;
    }
    for (auto it = keysyms.crbegin(); it != keysyms.crend(); ++it) {
        if (!post(*it, false))
            return false;
    }
    return sync();
}

}  // namespace sovri
