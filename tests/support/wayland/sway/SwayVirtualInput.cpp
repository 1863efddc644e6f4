/*
 * Plays a keyboard and a pointer to sway over one Wayland connection. connect() collects the seat
 * and the two managers from the registry, then makes the pointer, the keymap and the keyboard, in
 * that order, because the later objects are made from the earlier ones. Keys pass through post(),
 * which sends without waiting, and sync() makes the round trip that press(), release(), chord()
 * and click() end with. Pointer requests are marshalled by number against the interface tables
 * written out below.
 */
#include "SwayVirtualInput.h"

#include "linux/wayland/protocols/VirtualKeyboardKeys.h"

#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

namespace sovri {

namespace {

// libwayland looks up one type per argument, null for plain numbers. Five entries cover the
// longest such signature, "uuuuu".
const wl_interface* const noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

// zwlr_virtual_pointer_unstable_v1: the manager's request 0 is create_virtual_pointer(seat or
// null, new id); the pointer's requests are motion, motion_absolute(time, x, y, x extent,
// y extent), button(time, button, state), axis, frame, and more after them; destroy is number 8.
const wl_message vpPointerRequests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(noTypes)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(noTypes)},
    {"button", "uuu", const_cast<const wl_interface**>(noTypes)},
    {"axis", "uuf", const_cast<const wl_interface**>(noTypes)},
    {"frame", "", const_cast<const wl_interface**>(noTypes)},
    {"axis_source", "u", const_cast<const wl_interface**>(noTypes)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(noTypes)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(noTypes)},
    {"destroy", "", const_cast<const wl_interface**>(noTypes)},
};
// Version 1, nine requests and no events. A request's place in the array is its number on the
// wire, so the order of the entries must stay.
const wl_interface vpPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, vpPointerRequests, 0, nullptr};
// One entry per argument of "?on": the seat, which may be null, and the new pointer.
const wl_interface* vpCreateTypes[] = {&wl_seat_interface, &vpPointerInterface};
const wl_message vpManagerRequests[] = {{"create_virtual_pointer", "?on", vpCreateTypes},
                                        {"destroy", "", const_cast<const wl_interface**>(noTypes)}};
const wl_interface vpManagerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, vpManagerRequests, 0, nullptr};
// Indexes into vpPointerRequests: "frame" is the fifth entry, hence 4.
enum : quint32 { vpMotionAbsolute = 1, vpButton = 2, vpFrame = 4, vpDestroy = 8 };
constexpr quint32 vpLeftButton = 0x110;  // BTN_LEFT

// Cut to the 32 bits the protocol carries, so the value wraps after about 49 days.
quint32 vkMilliseconds()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// The listener takes plain function pointers, so these are static functions; `data` is the
// SwayVirtualInput given to wl_registry_add_listener(), and friendship opens its private fields.
// They run during the round trip in connect().
struct SwayVirtualInputRegistry {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* keyboard = static_cast<SwayVirtualInput*>(data);
        // The first seat announced is kept, and later ones are ignored.
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !keyboard->m_seat)
            keyboard->m_seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            keyboard->m_manager =
                static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (std::strcmp(interface, vpManagerInterface.name) == 0)
            keyboard->m_pointerManager =
                static_cast<wl_proxy*>(wl_registry_bind(registry, name, &vpManagerInterface, 1));
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}
};

namespace {
// libwayland keeps the pointer to the listener and does not copy it, so it has to outlive the
// registry.
const wl_registry_listener vkRegistryListener = {SwayVirtualInputRegistry::global,
                                                 SwayVirtualInputRegistry::globalRemove};
}

SwayVirtualInput::SwayVirtualInput() = default;

// Proxies go before the connection they belong to. The null checks let this clean up after a
// connect() that stopped halfway; the xkb calls accept null themselves.
SwayVirtualInput::~SwayVirtualInput()
{
    if (m_keyboard && m_keyboard->isCreated()) {
        m_keyboard->destroy();
        // Waits until sway has handled the keyboard's removal before the connection closes.
        wl_display_roundtrip(m_display);
    }
    m_keyboard.reset();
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
    xkb_keymap_unref(m_keymap);
    xkb_context_unref(m_context);
}

// On failure, what was already made stays in the members for the destructor to release.
bool SwayVirtualInput::connect(const QString& display, QString* error)
{
    m_display = wl_display_connect(display.toLocal8Bit().constData());
    if (!m_display) {
        *error = QStringLiteral("cannot connect to the Wayland display %1").arg(display);
        return false;
    }
    m_registry = reinterpret_cast<wl_proxy*>(wl_display_get_registry(m_display));
    wl_registry_add_listener(reinterpret_cast<wl_registry*>(m_registry), &vkRegistryListener, this);
    // The registry's announcements are delivered in this round trip, so the listener has to be set
    // before it and the members can be tested after it.
    wl_display_roundtrip(m_display);
    if (!m_seat || !m_manager || !m_pointerManager) {
        *error = QStringLiteral("the compositor offers no seat, no virtual keyboard or no virtual pointer");
        return false;
    }
    // Request 0 is create_virtual_pointer; the last null holds the place of the new id, which
    // libwayland fills in.
    m_pointer = wl_proxy_marshal_flags(m_pointerManager, 0, &vpPointerInterface, 1, 0, m_seat, nullptr);
    // Keeps XKB_DEFAULT_* variables of the environment from changing the layout.
    m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    m_keymap = VirtualKeyboardKeys::usKeymap(m_context);
    if (!m_keymap) {
        *error = QStringLiteral("the US keymap does not compile");
        return false;
    }
    m_keyboard = std::make_unique<VirtualKeyboardKeys>();
    if (!m_keyboard->create(reinterpret_cast<zwp_virtual_keyboard_manager_v1*>(m_manager),
                            reinterpret_cast<wl_seat*>(m_seat), m_keymap)) {
        *error = QStringLiteral("the keymap cannot be handed over");
        // isConnected() tests this pointer, so it must not stay set after a failure.
        m_keyboard.reset();
        return false;
    }
    // Requests are only queued until now; a refusal by sway shows up as a failed round trip.
    if (wl_display_roundtrip(m_display) < 0) {
        *error = QStringLiteral("sway refused the virtual keyboard");
        m_keyboard.reset();
        return false;
    }
    // The first key of a new device does not arrive.
    return chord({QStringLiteral("Shift_L")});
}

// Returns false before connect() has made the keyboard. The flush hands the request to the socket
// but does not wait for sway.
bool SwayVirtualInput::post(const QString& keysymName, bool pressed)
{
    return m_keyboard && m_keyboard->send(keysymName.toUtf8().constData(), pressed) && wl_display_flush(m_display) >= 0;
}

bool SwayVirtualInput::sync()
{
    return m_display && wl_display_roundtrip(m_display) >= 0;
}

// The position is sent as a fraction of 1280x720: (640, 360) is the middle of the output.
// Coordinates travel unsigned, so they must not be negative.
bool SwayVirtualInput::click(int x, int y)
{
    if (!m_pointer)
        return false;
    wl_proxy_marshal_flags(m_pointer, vpMotionAbsolute, nullptr, 1, 0, vkMilliseconds(), quint32(x), quint32(y), 1280u,
                           720u);
    wl_proxy_marshal_flags(m_pointer, vpFrame, nullptr, 1, 0);
    // State 1 presses and 0 releases; each gets its own frame, which marks the end of one group of
    // pointer events.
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

// {"Control_L", "v"} sends Control down, v down, v up, Control up, so that the modifier is held
// for the whole of the v key. One round trip at the end covers the four events.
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
