#pragma once

#include "linux/input/KeystrokePosting.h"
#include "linux/wayland/NativeWindows.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace sovri {

// The clipboard as data-control hands it over: each MIME type the owner offered, in its order, with
// its bytes. Empty when nothing was selected.
struct WaylandSelection {
    QList<std::pair<QString, QByteArray>> formats;

    bool isEmpty() const { return formats.isEmpty(); }
    QByteArray data(const QString& mimeType) const;
    // Our text under the text types native and XWayland clients ask for.
    static WaylandSelection fromText(const QString& text);

    friend bool operator==(const WaylandSelection&, const WaylandSelection&) = default;
};

// A Wayland connection of our own, beside Qt's: the program stays an XWayland client, yet sway and
// KWin neither bridge XWayland's clipboard to native windows nor let an X client type into them.
// Opened when WAYLAND_DISPLAY is set, it binds what the compositor offers of data-control
// (zwlr_data_control_manager_v1: the clipboard while we have no focus), the virtual keyboard
// (zwp_virtual_keyboard_manager_v1: the paste keystroke on sway), KWin's fake input
// (org_kde_kwin_fake_input: the keystroke on KDE Plasma) and KWin's window management
// (org_kde_plasma_window_management: which window is active, and activating one). KWin offers the
// last two only to a program whose installed desktop file lists them (X-KDE-Wayland-Interfaces),
// matched on the executable's path. All of it lives on one thread of its own, which also serves our
// selection to whoever pastes it and keeps KWin's window list current from its events. A lost or hung compositor is said once
// through the notices (before the answer of the call that found it) and the connection is made
// again at the next call, to whatever WAYLAND_DISPLAY names then.
//
// Every call is safe from any thread. The ones that return an answer wait for the compositor
// (bounded, a few seconds at most when it hangs): call them off the user-interface thread.
class WaylandSideChannel {
public:
    // Called on the channel's thread with a text of the Localizable table.
    using Notices = std::function<void(const QString& text)>;

    enum class PasteChord { ctrlV, ctrlShiftV };

    struct Globals {
        bool connected = false;
        bool dataControl = false;
        bool virtualKeyboard = false;
        bool fakeInput = false;
        bool windowManagement = false;
    };

    explicit WaylandSideChannel(Notices notices = {});
    ~WaylandSideChannel();
    WaylandSideChannel(const WaylandSideChannel&) = delete;
    WaylandSideChannel& operator=(const WaylandSideChannel&) = delete;

    // Whether this session has a Wayland compositor to talk to at all.
    static bool sessionHasWayland();

    // What the compositor offers; connects first when not connected.
    Globals globals();

    // Every MIME type of the current selection with its bytes (empty when there is none); nullopt
    // when data-control is missing or the compositor is gone. A type whose owner sends nothing in
    // time is left out.
    std::optional<WaylandSelection> saveSelection();
    // Makes `selection` the clipboard, served from this channel until someone else takes it; true
    // once the compositor has it. An empty one clears the clipboard.
    bool setSelection(const WaylandSelection& selection);
    bool setText(const QString& text) { return setSelection(WaylandSelection::fromText(text)); }
    // Puts back what saveSelection() returned (byte for byte, every type).
    bool restoreSelection(const WaylandSelection& saved) { return setSelection(saved); }
    // Whether the selection is still the one we set last (the compositor did not cancel it).
    bool ownsSelection();
    // Moves each time another client takes the clipboard (ours cancelled, or a new selection while
    // we held none). Asks nothing: at once, any thread; it trails the compositor by its event.
    quint64 foreignSelectionChanges() const;
    // Moves each time a client asks our selection for its contents (a paste of what we set); at
    // once, any thread.
    quint64 selectionReads() const;

    // Ctrl+V (or Ctrl+Shift+V, for terminals) from our virtual keyboard, else KWin's fake input,
    // into the focused window; true once the compositor has handled the keys.
    bool sendPaste(PasteChord chord);
    // Each chord pressed and released in order (Ctrl, Shift when asked, the letter), likewise. Fake
    // input goes through the session's own layout, so the letter is the key at its US place there.
    bool sendKeys(const QList<KeyChord>& chords);

    // From KWin's window management: the active window; nullopt when none is, the interface is not
    // offered or the compositor did not answer. KWin does not say which windows XWayland serves, so
    // `xwayland` is always false here.
    std::optional<NativeWindow> activeWindow();
    // Activates the most recently active window of `pid` (and `appId` when given; else, one on the
    // taskbar, the top one first); true once KWin took the request and the window reports itself
    // active, within a short wait. False when there is no such window.
    bool activateWindow(qint32 pid, const std::optional<QString>& appId);
    // Calls `changed` on the channel's thread each time KWin makes another window active (the next
    // activeWindow() names it), while the returned watch lives; `changed` must return at once. It
    // hears what the connection open then hears: after a loss, from the next call on.
    std::shared_ptr<void> watchActiveWindow(std::function<void()> changed);

private:
    class Connection;
    struct Queue;

    template <typename Result>
    Result call(std::function<Result(Connection&)> work, Result fallback, std::chrono::milliseconds wait);
    void run();

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
};

}  // namespace sovri
