#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct wl_display;
struct wl_proxy;
struct wl_seat;
struct xkb_context;
struct xkb_keymap;

namespace sovri {

class VirtualKeyboardKeys;

// A keyboard and a pointer as sway's virtual input protocols give them (zwp_virtual_keyboard_v1,
// zwlr_virtual_pointer_v1): the pointer gives the seat its pointer (there is no device headless), and
// the keyboard has the US keymap, so that keys carry the codes and modifiers a physical keyboard would: a modifier key
// changes the modifiers as it does on a real one, after its key event. One device for the whole
// run: the first key of a new device is lost, so a throwaway Shift goes out when it is made. Every
// call waits until sway has handled what was sent (a round trip). The keyboard's protocol is the
// program's own copy (linux/wayland/protocols/); no Debian package ships the pointer's XML, so its
// few requests are declared here from the protocol's definition.
class SwayVirtualInput {
public:
    SwayVirtualInput();
    ~SwayVirtualInput();
    SwayVirtualInput(const SwayVirtualInput&) = delete;
    SwayVirtualInput& operator=(const SwayVirtualInput&) = delete;

    // Connects to the compositor at `display` (a socket name in $XDG_RUNTIME_DIR).
    bool connect(const QString& display, QString* error);
    bool isConnected() const { return m_keyboard != nullptr; }

    // Keys by XKB keysym name, level one of the US layout: "Control_L", "v", "Return".
    bool press(const QString& keysym);
    bool release(const QString& keysym);
    // Presses the keys in order, then releases them in reverse order.
    bool chord(const QStringList& keysyms);
    // Sends press (or release) of `keysym` without waiting for sway; sync() waits.
    bool post(const QString& keysym, bool pressed);
    bool sync();
    // A left click at (x, y) of a 1280x720 output.
    bool click(int x, int y);

private:
    wl_display* m_display = nullptr;
    wl_proxy* m_registry = nullptr;
    wl_proxy* m_seat = nullptr;
    wl_proxy* m_manager = nullptr;
    std::unique_ptr<VirtualKeyboardKeys> m_keyboard;
    wl_proxy* m_pointerManager = nullptr;
    wl_proxy* m_pointer = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;

    friend struct SwayVirtualInputRegistry;
};

}  // namespace sovri
