#include "WaylandSideChannel.h"

#include "linux/wayland/protocols/VirtualKeyboardKeys.h"

#include <QtGlobal>

#include <fake-input-client-protocol.h>
#include <plasma-window-management-client-protocol.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <linux/input-event-codes.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sovri {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A compositor answers a round trip in milliseconds; one that does not in this time is hung.
constexpr auto roundTripDeadline = 3s;
// All the types of one selection, from its owner's pipes.
constexpr auto readDeadline = 5s;
// The caller's wait: the channel's own deadlines plus a margin for a busy machine.
constexpr auto callMargin = 3s;
// A client that gains a keyboard with our new device binds it within this time.
constexpr auto newDeviceSettle = 300ms;
// A selection larger than this (an image, say) is not worth the memory of a restore.
constexpr qsizetype largestFormat = 64 * 1024 * 1024;
// KWin reports an activated window active within milliseconds; it refused when not in this time.
constexpr auto activationDeadline = 2s;
// keyboard_key came with version 4 of fake input.
constexpr uint32_t fakeInputKeysVersion = 4;
// Window management as Debian 12's plasma-wayland-protocols defines it; 13 brought window uuids.
constexpr uint32_t windowManagementVersion = 16;
constexpr uint32_t windowUuidsVersion = 13;

// The evdev code of a letter's key on a US keyboard, from the kernel's rows; 0 for another character.
uint32_t usLetterKey(QChar letter)
{
    static const struct {
        const char* letters;
        uint32_t first;
    } rows[] = {{"qwertyuiop", KEY_Q}, {"asdfghjkl", KEY_A}, {"zxcvbnm", KEY_Z}};
    const char wanted = letter.toLower().toLatin1();
    for (const auto& row : rows) {
        if (const char* at = wanted ? std::strchr(row.letters, wanted) : nullptr)
            return row.first + uint32_t(at - row.letters);
    }
    return 0;
}

// The socket WAYLAND_DISPLAY names, read through Qt's locked environment (tests change it).
QByteArray displaySocket()
{
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty())
        return {};
    if (display.startsWith(QLatin1Char('/')))
        return display.toLocal8Bit();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    return (runtime + QLatin1Char('/') + display).toLocal8Bit();
}

}  // namespace

QByteArray WaylandSelection::data(const QString& mimeType) const
{
    for (const auto& [type, bytes] : formats) {
        if (type == mimeType)
            return bytes;
    }
    return {};
}

WaylandSelection WaylandSelection::fromText(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    WaylandSelection selection;
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"})
        selection.formats.append({QString::fromLatin1(type), utf8});
    return selection;
}

struct WaylandSideChannel::Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    int wake = -1;
    std::atomic<quint64> foreignChanges{0};
    std::atomic<quint64> selectionReads{0};
    Notices notices;
    FocusWatchers activeWindowWatchers;
    Connection* connection = nullptr;  // read and used on the channel's thread only

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex);
            tasks.push_back(std::move(task));
        }
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
    }
};

// Everything of one compositor connection; used on the channel's thread only.
class WaylandSideChannel::Connection {
public:
    explicit Connection(Notices notices) : m_notices(std::move(notices)) {}
    ~Connection()
    {
        teardown();
        xkb_keymap_unref(m_keymap);
        xkb_context_unref(m_context);
    }

    // One pass of the loop: sends what is queued, waits (until `until`) for the compositor, a posted
    // call or `extra`, handles the events, serves our selection's pipes. `extraReady` says whether
    // `extra` became readable. False once the connection broke.
    bool pump(std::optional<Clock::time_point> until, int extra = -1, bool* extraReady = nullptr);
    // After each call: a broken connection is said and closed here, where no call holds its objects.
    void settle();

    WaylandSideChannel::Globals globals()
    {
        ensureConnected();
        return {alive(), alive() && m_dataControl && m_seat, alive() && m_keyboardManager && m_seat,
                alive() && m_fakeInput, alive() && m_windowManagement};
    }
    std::optional<WaylandSelection> saveSelection();
    bool setSelection(const WaylandSelection& selection);
    bool ownsSelection();
    bool sendKeys(const QList<KeyChord>& chords);
    std::optional<NativeWindow> activeWindow();
    bool activateWindow(qint32 pid, const std::optional<QString>& appId);

private:
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        QStringList types;
        bool pinned = false;  // being read: the selection handler leaves it alive
        bool retired = false;
    };
    struct Source {
        zwlr_data_control_source_v1* proxy = nullptr;
        WaylandSelection contents;
        Connection* connection = nullptr;
    };
    struct Write {
        int fd = -1;
        QByteArray bytes;
        qsizetype done = 0;
    };
    // One of KWin's windows, as its events describe it.
    struct PlasmaWindow {
        org_kde_plasma_window* proxy = nullptr;
        Connection* connection = nullptr;
        QString key;  // its uuid (or its old numeric id): stable while it lives
        qint32 pid = 0;
        QString appId;
        QString title;
        quint32 state = 0;
        bool described = false;  // initial_state came: everything above is filled in
        quint64 activeSince = 0;  // the order in which windows became active; 0 not since we bound
    };

    bool alive() const { return m_display && !m_broken; }
    bool ensureConnected();
    bool ensureDevice();
    bool ensureKeyboard();
    bool roundTrip();
    bool until(const bool& done, Clock::time_point deadline, int extra = -1, bool* extraReady = nullptr);
    void teardown();
    void dropOffer(Offer* offer);
    bool key(const char* keysymName, bool pressed) { return m_keys.send(keysymName, pressed); }
    bool ensureFakeInput();
    void fakeKey(uint32_t evdevCode, bool pressed);
    bool sendFakeKeys(const QList<KeyChord>& chords);
    bool ensureWindows();
    void sayWithheld();
    void addWindow(org_kde_plasma_window* proxy, const QString& key);
    void removeWindow(PlasmaWindow* window);
    PlasmaWindow* window(const QString& key);
    std::optional<QByteArray> readType(Offer& offer, const QString& type, Clock::time_point deadline);
    void serveWrites(const std::vector<pollfd>& fds, std::size_t first);

    static const wl_registry_listener registryListener;
    static const zwlr_data_control_device_v1_listener deviceListener;
    static const zwlr_data_control_offer_v1_listener offerListener;
    static const zwlr_data_control_source_v1_listener sourceListener;
    static const wl_callback_listener doneListener;
    static const org_kde_plasma_window_management_listener windowManagementListener;
    static const org_kde_plasma_window_listener windowListener;

    Notices m_notices;
    int m_wake = -1;
    std::atomic<quint64>* m_foreignChanges = nullptr;
    std::atomic<quint64>* m_selectionReads = nullptr;
    FocusWatchers* m_activeWindowWatchers = nullptr;
    bool m_clearing = false;
    bool m_cancelCounted = false;
    wl_display* m_display = nullptr;
    bool m_broken = false;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_dataControl = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    zwp_virtual_keyboard_manager_v1* m_keyboardManager = nullptr;
    VirtualKeyboardKeys m_keys;  // one device for the run
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    bool m_fakeInputReady = false;  // authenticated, and its lost first key sent
    org_kde_plasma_window_management* m_windowManagement = nullptr;
    bool m_windowsListed = false;
    bool m_plasma = false;  // KWin, which offers its plasma shell to every client
    bool m_withheldSaid = false;
    std::vector<std::unique_ptr<PlasmaWindow>> m_windows;
    QStringList m_stacking;  // window keys, the bottom one first
    quint64 m_activations = 0;
    std::vector<Offer*> m_offers;  // every offer alive, the selection's among them
    Offer* m_selection = nullptr;
    std::unique_ptr<Source> m_source;
    std::vector<Write> m_writes;
    bool m_flushPending = false;

    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;

    friend class WaylandSideChannel;
};

const wl_registry_listener WaylandSideChannel::Connection::registryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<Connection*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat) {
            self->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->m_dataControl) {
            self->m_dataControl = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2u)));
        } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0
                   && !self->m_keyboardManager) {
            self->m_keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        } else if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && !self->m_fakeInput
                   && version >= fakeInputKeysVersion) {
            self->m_fakeInput = static_cast<org_kde_kwin_fake_input*>(
                wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputKeysVersion));
        } else if (std::strcmp(interface, "org_kde_plasma_shell") == 0) {
            self->m_plasma = true;
        } else if (std::strcmp(interface, org_kde_plasma_window_management_interface.name) == 0
                   && !self->m_windowManagement) {
            self->m_windowManagement = static_cast<org_kde_plasma_window_management*>(wl_registry_bind(
                registry, name, &org_kde_plasma_window_management_interface, std::min(version, windowManagementVersion)));
            org_kde_plasma_window_management_add_listener(self->m_windowManagement, &windowManagementListener, self);
        }
    },
    [](void*, wl_registry*, uint32_t) {},
};

const zwlr_data_control_offer_v1_listener WaylandSideChannel::Connection::offerListener = {
    [](void* data, zwlr_data_control_offer_v1*, const char* type) {
        static_cast<Offer*>(data)->types.append(QString::fromUtf8(type));
    },
};

const zwlr_data_control_device_v1_listener WaylandSideChannel::Connection::deviceListener = {
    // data_offer: its types follow, then selection or primary_selection names it.
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        auto* self = static_cast<Connection*>(data);
        auto* offer = new Offer{proxy, {}, false, false};
        zwlr_data_control_offer_v1_add_listener(proxy, &offerListener, offer);
        self->m_offers.push_back(offer);
    },
    // selection
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        auto* self = static_cast<Connection*>(data);
        Offer* previous = self->m_selection;
        self->m_selection = proxy ? static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(proxy)) : nullptr;
        // While our source lives the selection is ours, and the empty one after our clear is ours
        // too. A take of ours was counted at its cancel, which sway and KWin send first.
        const bool ownClear = !proxy && std::exchange(self->m_clearing, false);
        const bool counted = std::exchange(self->m_cancelCounted, false);
        if (!self->m_source && !ownClear && !counted && self->m_foreignChanges)
            ++*self->m_foreignChanges;
        if (previous && previous != self->m_selection)
            self->dropOffer(previous);
    },
    // finished: the device is no longer valid (the seat went away); made again at the next use.
    [](void* data, zwlr_data_control_device_v1* device) {
        auto* self = static_cast<Connection*>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->m_device = nullptr;
        if (self->m_selection)
            self->dropOffer(std::exchange(self->m_selection, nullptr));
    },
    // primary_selection: not ours to keep.
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* proxy) {
        if (proxy)
            static_cast<Connection*>(data)->dropOffer(static_cast<Offer*>(zwlr_data_control_offer_v1_get_user_data(proxy)));
    },
};

const zwlr_data_control_source_v1_listener WaylandSideChannel::Connection::sourceListener = {
    // send: someone pastes; the bytes go out from the loop, never blocking it.
    [](void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd) {
        auto* source = static_cast<Source*>(data);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        source->connection->m_writes.push_back({fd, source->contents.data(QString::fromUtf8(type)), 0});
        if (source->connection->m_selectionReads)
            ++*source->connection->m_selectionReads;
    },
    // cancelled: another client took the selection.
    [](void* data, zwlr_data_control_source_v1* proxy) {
        auto* source = static_cast<Source*>(data);
        Connection* self = source->connection;
        zwlr_data_control_source_v1_destroy(proxy);
        if (self->m_source.get() == source) {
            self->m_source.reset();
            self->m_cancelCounted = true;
            if (self->m_foreignChanges)
                ++*self->m_foreignChanges;
        }
    },
};

const wl_callback_listener WaylandSideChannel::Connection::doneListener = {
    [](void* data, wl_callback* callback, uint32_t) {
        *static_cast<bool*>(data) = true;
        wl_callback_destroy(callback);
    },
};

const org_kde_plasma_window_management_listener WaylandSideChannel::Connection::windowManagementListener = {
    // show_desktop_changed
    [](void*, org_kde_plasma_window_management*, uint32_t) {},
    // window: how versions before uuids name a window.
    [](void* data, org_kde_plasma_window_management* manager, uint32_t id) {
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager)) < windowUuidsVersion)
            static_cast<Connection*>(data)->addWindow(org_kde_plasma_window_management_get_window(manager, id),
                                                      QString::number(id));
    },
    // stacking_order_changed: the old ids; the uuid one follows it where there are uuids.
    [](void* data, org_kde_plasma_window_management* manager, wl_array* ids) {
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(manager)) >= windowUuidsVersion)
            return;
        auto* self = static_cast<Connection*>(data);
        self->m_stacking.clear();
        for (std::size_t i = 0; i + sizeof(uint32_t) <= ids->size; i += sizeof(uint32_t)) {
            uint32_t id = 0;
            std::memcpy(&id, static_cast<const char*>(ids->data) + i, sizeof id);
            self->m_stacking.append(QString::number(id));
        }
    },
    // stacking_order_uuid_changed
    [](void* data, org_kde_plasma_window_management*, const char* uuids) {
        static_cast<Connection*>(data)->m_stacking = QString::fromUtf8(uuids).split(u';', Qt::SkipEmptyParts);
    },
    // window_with_uuid
    [](void* data, org_kde_plasma_window_management* manager, uint32_t, const char* uuid) {
        static_cast<Connection*>(data)->addWindow(org_kde_plasma_window_management_get_window_by_uuid(manager, uuid),
                                                  QString::fromUtf8(uuid));
    },
};

const org_kde_plasma_window_listener WaylandSideChannel::Connection::windowListener = {
    // title_changed
    [](void* data, org_kde_plasma_window*, const char* title) {
        static_cast<PlasmaWindow*>(data)->title = QString::fromUtf8(title);
    },
    // app_id_changed
    [](void* data, org_kde_plasma_window*, const char* appId) {
        static_cast<PlasmaWindow*>(data)->appId = QString::fromUtf8(appId);
    },
    // state_changed
    [](void* data, org_kde_plasma_window*, uint32_t flags) {
        auto* window = static_cast<PlasmaWindow*>(data);
        const uint32_t active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        const bool activated = (flags & active) && !(window->state & active);
        if (activated)
            window->activeSince = ++window->connection->m_activations;
        window->state = flags;
        if (activated && window->connection->m_activeWindowWatchers)
            window->connection->m_activeWindowWatchers->notify();
    },
    // virtual_desktop_changed
    [](void*, org_kde_plasma_window*, int32_t) {},
    // themed_icon_name_changed
    [](void*, org_kde_plasma_window*, const char*) {},
    // unmapped: gone for good.
    [](void* data, org_kde_plasma_window*) {
        auto* window = static_cast<PlasmaWindow*>(data);
        window->connection->removeWindow(window);
    },
    // initial_state
    [](void* data, org_kde_plasma_window*) { static_cast<PlasmaWindow*>(data)->described = true; },
    // parent_window
    [](void*, org_kde_plasma_window*, org_kde_plasma_window*) {},
    // geometry
    [](void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {},
    // icon_changed
    [](void*, org_kde_plasma_window*) {},
    // pid_changed
    [](void* data, org_kde_plasma_window*, uint32_t pid) { static_cast<PlasmaWindow*>(data)->pid = qint32(pid); },
    // virtual_desktop_entered
    [](void*, org_kde_plasma_window*, const char*) {},
    // virtual_desktop_left
    [](void*, org_kde_plasma_window*, const char*) {},
    // application_menu
    [](void*, org_kde_plasma_window*, const char*, const char*) {},
    // activity_entered
    [](void*, org_kde_plasma_window*, const char*) {},
    // activity_left
    [](void*, org_kde_plasma_window*, const char*) {},
    // resource_name_changed: the X11 instance name or the executable's; the app id says more.
    [](void*, org_kde_plasma_window*, const char*) {},
};

void WaylandSideChannel::Connection::dropOffer(Offer* offer)
{
    if (!offer)
        return;
    if (offer->pinned) {
        offer->retired = true;
        return;
    }
    std::erase(m_offers, offer);
    zwlr_data_control_offer_v1_destroy(offer->proxy);
    delete offer;
}

bool WaylandSideChannel::Connection::ensureConnected()
{
    if (m_display)
        return !m_broken;
    const QByteArray socket = displaySocket();
    if (socket.isEmpty())
        return false;
    m_display = wl_display_connect(socket.constData());
    if (!m_display)
        return false;
    m_broken = false;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (!roundTrip()) {
        // Not a loss of a working connection: nothing to say.
        m_broken = false;
        teardown();
        return false;
    }
    return true;
}

bool WaylandSideChannel::Connection::ensureDevice()
{
    if (!ensureConnected() || !m_dataControl || !m_seat)
        return false;
    if (!m_device) {
        m_device = zwlr_data_control_manager_v1_get_data_device(m_dataControl, m_seat);
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        // The current selection comes at once.
        if (!roundTrip())
            return false;
    }
    return m_device;
}

bool WaylandSideChannel::Connection::roundTrip()
{
    if (!alive())
        return false;
    bool done = false;
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &doneListener, &done);
    if (until(done, Clock::now() + roundTripDeadline))
        return true;
    // Hung or gone: the callback may still come, so it must not write into `done` any more.
    if (!done)
        wl_callback_destroy(callback);
    m_broken = true;
    return false;
}

bool WaylandSideChannel::Connection::until(const bool& done, Clock::time_point deadline, int extra, bool* extraReady)
{
    while (!done && (!extraReady || !*extraReady)) {
        if (Clock::now() >= deadline || !pump(deadline, extra, extraReady))
            return false;
    }
    return true;
}

bool WaylandSideChannel::Connection::pump(std::optional<Clock::time_point> deadline, int extra, bool* extraReady)
{
    const int wake = m_wake;
    const bool connected = alive();
    if (connected) {
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                m_broken = true;
                return false;
            }
        }
        m_flushPending = false;
        if (wl_display_flush(m_display) < 0) {
            if (errno != EAGAIN) {
                wl_display_cancel_read(m_display);
                m_broken = true;
                return false;
            }
            m_flushPending = true;
        }
    }
    std::vector<pollfd> fds;
    fds.push_back({wake, POLLIN, 0});
    fds.push_back({connected ? wl_display_get_fd(m_display) : -1,
                   short(POLLIN | (m_flushPending ? POLLOUT : 0)), 0});
    fds.push_back({extra, POLLIN, 0});
    const std::size_t firstWrite = fds.size();
    for (const Write& write : m_writes)
        fds.push_back({write.fd, POLLOUT, 0});
    int timeout = -1;
    if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        timeout = int(std::clamp<long long>(left, 0, 60000));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (connected) {
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
            if (wl_display_read_events(m_display) < 0) {
                m_broken = true;
                return false;
            }
        } else {
            wl_display_cancel_read(m_display);
        }
        if (wl_display_dispatch_pending(m_display) < 0) {
            m_broken = true;
            return false;
        }
    }
    if (ready > 0) {
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t got = ::read(wake, &count, sizeof count);
        }
        if (extraReady && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            *extraReady = true;
        serveWrites(fds, firstWrite);
    }
    return connected || !m_display;
}

void WaylandSideChannel::Connection::serveWrites(const std::vector<pollfd>& fds, std::size_t first)
{
    // Writes queued by this pass's events were not polled yet; they wait for the next.
    const std::size_t polled = fds.size() - first;
    std::vector<Write> kept;
    for (std::size_t i = 0; i < m_writes.size(); ++i) {
        Write& write = m_writes[i];
        bool finished = false;
        if (i < polled && fds[first + i].revents) {
            const ssize_t n = ::write(write.fd, write.bytes.constData() + write.done, std::size_t(write.bytes.size() - write.done));
            if (n > 0)
                write.done += n;
            // EPIPE: the reader went away; this thread blocks SIGPIPE, so take the pending one.
            if (n < 0 && errno == EPIPE) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                const timespec now{};
                sigtimedwait(&pipe, nullptr, &now);
            }
            finished = write.done >= write.bytes.size() || (n < 0 && errno != EAGAIN && errno != EINTR);
        } else if (write.bytes.isEmpty()) {
            finished = true;
        }
        if (finished)
            ::close(write.fd);
        else
            kept.push_back(std::move(write));
    }
    m_writes = std::move(kept);
}

void WaylandSideChannel::Connection::settle()
{
    if (!m_display || !m_broken)
        return;
    teardown();
    if (m_notices)
        m_notices(QString::fromUtf8(
            QT_TRANSLATE_NOOP("Localizable", "与 Wayland 显示服务器的连接中断了，Sovri 会在下次需要时重新连接。")));
}

void WaylandSideChannel::Connection::teardown()
{
    for (Write& write : m_writes)
        ::close(write.fd);
    m_writes.clear();
    if (!m_display)
        return;
    m_keys.destroy();
    while (!m_windows.empty())
        removeWindow(m_windows.back().get());
    m_stacking.clear();
    m_windowsListed = false;
    m_plasma = false;
    if (m_windowManagement)
        org_kde_plasma_window_management_destroy(std::exchange(m_windowManagement, nullptr));
    if (m_fakeInput)
        org_kde_kwin_fake_input_destroy(std::exchange(m_fakeInput, nullptr));
    m_fakeInputReady = false;
    if (m_source) {
        zwlr_data_control_source_v1_destroy(m_source->proxy);
        m_source.reset();
    }
    m_selection = nullptr;
    for (Offer* offer : m_offers) {
        zwlr_data_control_offer_v1_destroy(offer->proxy);
        delete offer;
    }
    m_offers.clear();
    if (m_device)
        zwlr_data_control_device_v1_destroy(std::exchange(m_device, nullptr));
    if (m_dataControl)
        zwlr_data_control_manager_v1_destroy(std::exchange(m_dataControl, nullptr));
    if (m_keyboardManager)
        zwp_virtual_keyboard_manager_v1_destroy(std::exchange(m_keyboardManager, nullptr));
    if (m_seat)
        wl_seat_destroy(std::exchange(m_seat, nullptr));
    if (m_registry)
        wl_registry_destroy(std::exchange(m_registry, nullptr));
    if (!m_broken)
        wl_display_flush(m_display);
    wl_display_disconnect(std::exchange(m_display, nullptr));
    m_broken = false;
}

std::optional<QByteArray> WaylandSideChannel::Connection::readType(Offer& offer, const QString& type,
                                                                   Clock::time_point deadline)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    zwlr_data_control_offer_v1_receive(offer.proxy, type.toUtf8().constData(), ends[1]);
    ::close(ends[1]);
    QByteArray bytes;
    std::optional<QByteArray> result;
    const bool never = false;
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
        if (n == 0) {
            result = bytes;
            break;
        }
        if (n > 0) {
            bytes.append(chunk, n);
            if (bytes.size() > largestFormat)
                break;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            break;
        // The owner may be ourselves, so the loop keeps serving while it waits.
        bool readable = false;
        if (!until(never, deadline, ends[0], &readable) && !readable)
            break;
    }
    ::close(ends[0]);
    return result;
}

std::optional<WaylandSelection> WaylandSideChannel::Connection::saveSelection()
{
    if (!ensureDevice() || !roundTrip())
        return std::nullopt;
    WaylandSelection saved;
    Offer* offer = m_selection;
    if (!offer)
        return saved;
    offer->pinned = true;
    const auto deadline = Clock::now() + readDeadline;
    const QStringList types = offer->types;
    for (const QString& type : types) {
        if (!alive())
            break;
        if (std::optional<QByteArray> bytes = readType(*offer, type, deadline))
            saved.formats.append({type, *bytes});
    }
    offer->pinned = false;
    if (offer->retired && alive())
        dropOffer(offer);
    if (!alive())
        return std::nullopt;
    return saved;
}

bool WaylandSideChannel::Connection::setSelection(const WaylandSelection& selection)
{
    if (!ensureDevice())
        return false;
    // The old source goes only after the new one replaced it, so the clipboard is never empty between.
    std::unique_ptr<Source> previous = std::move(m_source);
    m_cancelCounted = false;
    if (selection.isEmpty()) {
        m_clearing = true;
        zwlr_data_control_device_v1_set_selection(m_device, nullptr);
    } else {
        m_source = std::make_unique<Source>();
        m_source->proxy = zwlr_data_control_manager_v1_create_data_source(m_dataControl);
        m_source->contents = selection;
        m_source->connection = this;
        zwlr_data_control_source_v1_add_listener(m_source->proxy, &sourceListener, m_source.get());
        for (const auto& format : selection.formats)
            zwlr_data_control_source_v1_offer(m_source->proxy, format.first.toUtf8().constData());
        zwlr_data_control_device_v1_set_selection(m_device, m_source->proxy);
    }
    if (previous)
        zwlr_data_control_source_v1_destroy(previous->proxy);
    return roundTrip() && (selection.isEmpty() || m_source);
}

bool WaylandSideChannel::Connection::ownsSelection()
{
    // A cancel already sent arrives before the round trip's answer.
    return m_source && ensureDevice() && roundTrip() && m_source;
}

bool WaylandSideChannel::Connection::ensureKeyboard()
{
    if (!ensureConnected() || !m_keyboardManager || !m_seat)
        return false;
    if (m_keys.isCreated())
        return true;
    if (!m_keymap) {
        m_context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
        m_keymap = VirtualKeyboardKeys::usKeymap(m_context);
        if (!m_keymap)
            return false;
    }
    if (!m_keys.create(m_keyboardManager, m_seat, m_keymap))
        return false;
    // The first key of a new device is lost: a Shift nobody minds goes first. Where the seat had
    // no keyboard before, the focused client binds one only now: give it time to.
    if (!key("Shift_L", true) || !key("Shift_L", false) || !roundTrip())
        return false;
    const bool never = false;
    until(never, Clock::now() + newDeviceSettle);
    return roundTrip();
}

bool WaylandSideChannel::Connection::sendKeys(const QList<KeyChord>& chords)
{
    if (ensureConnected() && !(m_keyboardManager && m_seat) && m_fakeInput)
        return sendFakeKeys(chords);
    if (!ensureKeyboard()) {
        sayWithheld();
        return false;
    }
    bool sent = true;
    for (const KeyChord& chord : chords) {
        // Our keymap is US: the letter's own keysym names its key.
        const QByteArray letter = QString(chord.letter.toLower()).toLatin1();
        sent = sent && key("Control_L", true) && (!chord.shift || key("Shift_L", true)) && key(letter.constData(), true)
            && key(letter.constData(), false) && (!chord.shift || key("Shift_L", false)) && key("Control_L", false);
    }
    return sent && roundTrip();
}

bool WaylandSideChannel::Connection::ensureFakeInput()
{
    if (!ensureConnected() || !m_fakeInput)
        return false;
    if (m_fakeInputReady)
        return true;
    // KWin 5.27 asks no one: the desktop file's grant is the permission.
    org_kde_kwin_fake_input_authenticate(m_fakeInput, "Sovri", "types the paste and undo keys of a dictation");
    // KWin delivers the first key of its fake device, so no throwaway Shift goes first: a lone
    // Shift tap switches input methods (fcitx, ibus) between their modes.
    if (!roundTrip())
        return false;
    const bool never = false;
    until(never, Clock::now() + newDeviceSettle);
    m_fakeInputReady = roundTrip();
    return m_fakeInputReady;
}

void WaylandSideChannel::Connection::fakeKey(uint32_t evdevCode, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, evdevCode,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

bool WaylandSideChannel::Connection::sendFakeKeys(const QList<KeyChord>& chords)
{
    // Every key is known before any goes out, so a chord is never left half pressed.
    std::vector<uint32_t> letters;
    for (const KeyChord& chord : chords) {
        uint32_t code = usLetterKey(chord.letter);
        // X11 key codes are evdev codes plus 8.
        if (!code && chord.fallbackKeycode > 8)
            code = chord.fallbackKeycode - 8u;
        if (!code)
            return false;
        letters.push_back(code);
    }
    if (!ensureFakeInput())
        return false;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        // KWin's own keyboard state turns these into modifiers, as for a physical keyboard.
        const bool shift = chords[qsizetype(i)].shift;
        fakeKey(KEY_LEFTCTRL, true);
        if (shift)
            fakeKey(KEY_LEFTSHIFT, true);
        fakeKey(letters[i], true);
        fakeKey(letters[i], false);
        if (shift)
            fakeKey(KEY_LEFTSHIFT, false);
        fakeKey(KEY_LEFTCTRL, false);
    }
    return roundTrip();
}

void WaylandSideChannel::Connection::addWindow(org_kde_plasma_window* proxy, const QString& key)
{
    auto window = std::make_unique<PlasmaWindow>();
    window->proxy = proxy;
    window->connection = this;
    window->key = key;
    org_kde_plasma_window_add_listener(proxy, &windowListener, window.get());
    m_windows.push_back(std::move(window));
}

void WaylandSideChannel::Connection::removeWindow(PlasmaWindow* window)
{
    // Its destroy request came with version 4; before it, only our proxy goes.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(window->proxy)) >= 4)
        org_kde_plasma_window_destroy(window->proxy);
    else
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(window->proxy));
    std::erase_if(m_windows, [window](const auto& owned) { return owned.get() == window; });
}

WaylandSideChannel::Connection::PlasmaWindow* WaylandSideChannel::Connection::window(const QString& key)
{
    for (const auto& window : m_windows) {
        if (window->key == key)
            return window.get();
    }
    return nullptr;
}

void WaylandSideChannel::Connection::sayWithheld()
{
    // KWin without its fake input and window management: no installed desktop file names our
    // executable (a program run from the build tree, say). Said once: nothing changes until then.
    if (!alive() || !m_plasma || m_fakeInput || m_withheldSaid || !m_notices)
        return;
    m_withheldSaid = true;
    m_notices(QString::fromUtf8(QT_TRANSLATE_NOOP(
        "Localizable", "KDE Plasma 不允许 Sovri 输入按键和查看窗口：请从安装的位置启动 Sovri，它的桌面文件为它申请这些权限。")));
}

bool WaylandSideChannel::Connection::ensureWindows()
{
    if (!ensureConnected())
        return false;
    if (!m_windowManagement) {
        sayWithheld();
        return false;
    }
    // The first trip brings the windows (and sends our requests for them), the second their state;
    // later, one brings what changed, and a second the state of windows new in it.
    if (!roundTrip())
        return false;
    const bool undescribed
        = !m_windowsListed || std::any_of(m_windows.cbegin(), m_windows.cend(), [](const auto& w) { return !w->described; });
    if (undescribed && !roundTrip())
        return false;
    m_windowsListed = true;
    return true;
}

std::optional<NativeWindow> WaylandSideChannel::Connection::activeWindow()
{
    if (!ensureWindows())
        return std::nullopt;
    const PlasmaWindow* found = nullptr;
    for (const auto& window : m_windows) {
        if (window->described && (window->state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE)
            && (!found || window->activeSince > found->activeSince))
            found = window.get();
    }
    if (!found)
        return std::nullopt;
    return NativeWindow{found->pid, found->appId, found->title, false};
}

bool WaylandSideChannel::Connection::activateWindow(qint32 pid, const std::optional<QString>& appId)
{
    if (pid <= 0 || !ensureWindows())
        return false;
    // The one active last; among those never active since we bound, one on the taskbar, then the top one.
    const auto rank = [this](const PlasmaWindow& window) {
        return std::tuple(window.activeSince, !(window.state & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_SKIPTASKBAR),
                          m_stacking.indexOf(window.key));
    };
    PlasmaWindow* chosen = nullptr;
    for (const auto& window : m_windows) {
        if (window->described && window->pid == pid && (!appId || window->appId == *appId)
            && (!chosen || rank(*window) > rank(*chosen)))
            chosen = window.get();
    }
    if (!chosen)
        return false;
    const uint32_t active = ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
    if (chosen->state & active)
        return true;
    const QString key = chosen->key;
    org_kde_plasma_window_set_state(chosen->proxy, active, active);
    if (!roundTrip())
        return false;
    // The window may close meanwhile: found again by its key after each event.
    const auto deadline = Clock::now() + activationDeadline;
    for (;;) {
        const PlasmaWindow* target = window(key);
        if (!target)
            return false;
        if (target->state & active)
            return true;
        if (Clock::now() >= deadline || !pump(deadline))
            return false;
    }
}

// --- the channel ---------------------------------------------------------------------------------

WaylandSideChannel::WaylandSideChannel(Notices notices) : m_queue(std::make_shared<Queue>())
{
    m_queue->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_queue->notices = std::move(notices);
    m_thread = std::thread([this] { run(); });
}

WaylandSideChannel::~WaylandSideChannel()
{
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->stopping = true;
    }
    m_queue->post([] {});
    m_thread.join();
    ::close(m_queue->wake);
}

bool WaylandSideChannel::sessionHasWayland()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void WaylandSideChannel::run()
{
    // A paster that closes its pipe early must not end the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    Connection connection(m_queue->notices);
    m_queue->connection = &connection;
    connection.m_wake = m_queue->wake;
    connection.m_foreignChanges = &m_queue->foreignChanges;
    connection.m_selectionReads = &m_queue->selectionReads;
    connection.m_activeWindowWatchers = &m_queue->activeWindowWatchers;
    bool first = true;
    for (;;) {
        std::deque<std::function<void()>> tasks;
        bool stopping = false;
        {
            std::lock_guard lock(m_queue->mutex);
            tasks.swap(m_queue->tasks);
            stopping = m_queue->stopping;
        }
        // Opened at once where there is a compositor, so the first delivery does not wait for it.
        if (first && sessionHasWayland())
            connection.ensureConnected();
        first = false;
        for (auto& task : tasks) {
            task();
            connection.settle();
        }
        if (stopping)
            break;
        connection.pump(std::nullopt);
        connection.settle();
    }
    m_queue->connection = nullptr;
}

template <typename Result>
Result WaylandSideChannel::call(std::function<Result(Connection&)> work, Result fallback,
                                std::chrono::milliseconds wait)
{
    // From the channel's own thread (a notice handler calling back): at once.
    if (std::this_thread::get_id() == m_thread.get_id())
        return work(*m_queue->connection);
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    Queue* queue = m_queue.get();
    m_queue->post([promise, queue, work = std::move(work)] {
        Result result = work(*queue->connection);
        // A loss is said before the answer that it caused.
        queue->connection->settle();
        promise->set_value(std::move(result));
    });
    if (answer.wait_for(wait) != std::future_status::ready)
        return fallback;
    return answer.get();
}

WaylandSideChannel::Globals WaylandSideChannel::globals()
{
    return call<Globals>([](Connection& connection) { return connection.globals(); }, Globals{},
                         roundTripDeadline + callMargin);
}

std::optional<WaylandSelection> WaylandSideChannel::saveSelection()
{
    return call<std::optional<WaylandSelection>>([](Connection& connection) { return connection.saveSelection(); },
                                                 std::nullopt, 3 * roundTripDeadline + readDeadline + callMargin);
}

bool WaylandSideChannel::setSelection(const WaylandSelection& selection)
{
    return call<bool>([selection](Connection& connection) { return connection.setSelection(selection); }, false,
                      3 * roundTripDeadline + callMargin);
}

bool WaylandSideChannel::ownsSelection()
{
    return call<bool>([](Connection& connection) { return connection.ownsSelection(); }, false,
                      3 * roundTripDeadline + callMargin);
}

bool WaylandSideChannel::sendPaste(PasteChord chord)
{
    return sendKeys({KeyChord::paste(chord == PasteChord::ctrlShiftV)});
}

bool WaylandSideChannel::sendKeys(const QList<KeyChord>& chords)
{
    return call<bool>([chords](Connection& connection) { return connection.sendKeys(chords); }, false,
                      3 * roundTripDeadline + callMargin);
}

std::optional<NativeWindow> WaylandSideChannel::activeWindow()
{
    return call<std::optional<NativeWindow>>([](Connection& connection) { return connection.activeWindow(); },
                                             std::nullopt, 3 * roundTripDeadline + callMargin);
}

bool WaylandSideChannel::activateWindow(qint32 pid, const std::optional<QString>& appId)
{
    return call<bool>([pid, appId](Connection& connection) { return connection.activateWindow(pid, appId); }, false,
                      4 * roundTripDeadline + activationDeadline + callMargin);
}

std::shared_ptr<void> WaylandSideChannel::watchActiveWindow(std::function<void()> changed)
{
    return m_queue->activeWindowWatchers.add(std::move(changed));
}

quint64 WaylandSideChannel::foreignSelectionChanges() const
{
    return m_queue->foreignChanges.load();
}

quint64 WaylandSideChannel::selectionReads() const
{
    return m_queue->selectionReads.load();
}

}  // namespace sovri
