#include "app/panel/X11PanelWorkspace.h"

#include "core/async/SerialExecutor.h"
#include "linux/accessibility/DesktopFocus.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/wayland/NativeWindows.h"
#include "linux/x11/X11ActiveWindowWatcher.h"
#include "linux/x11/X11Desktop.h"

#include <signal.h>

namespace sovri {

struct X11PanelWorkspace::Reader {
    QByteArray display;
    std::unique_ptr<X11Desktop> opened;

    // Connected on first use, on the worker: connecting waits for the server.
    X11Desktop& desktop()
    {
        if (!opened)
            opened = std::make_unique<X11Desktop>(display);
        return *opened;
    }

    // For the announcements: what X11 named active at the last one its event asked for, and the
    // last one made.
    std::optional<quint32> x11ActiveSeen;
    std::optional<qint32> announced;

    std::optional<quint32> x11Active()
    {
        X11Desktop& x11 = desktop();
        return x11.hasWindowManager() ? x11.activeWindow() : std::nullopt;
    }

    void startFollowing()
    {
        x11ActiveSeen = x11Active();
        announced = frontmostProcess();
    }

    // After an X event: announced whatever it is, as before.
    std::optional<qint32> x11Switch()
    {
        x11ActiveSeen = x11Active();
        announced = frontmostProcess();
        return announced;
    }

    // After the compositor said another native window has the focus; nothing to announce when the
    // X event of the same switch announces it (its window, or the one it left, is an X11 one: X11's
    // active window moved since the last X event's reading) or announced it already.
    std::optional<std::optional<qint32>> nativeSwitch()
    {
        if (x11Active() != x11ActiveSeen)
            return std::nullopt;
        const std::optional<qint32> front = frontmostProcess();
        if (front == announced)
            return std::nullopt;
        announced = front;
        return front;
    }

    std::optional<qint32> frontmostProcess()
    {
        // A native Wayland window in front is known to the compositor only (sway, KWin).
        if (const std::shared_ptr<NativeWindows> windows = DesktopFocus::waylandWindows()) {
            if (const auto active = windows->active(); active && !active->xwayland)
                return active->processIdentifier;
        }
        X11Desktop& x11 = desktop();
        if (!x11.hasWindowManager())
            return std::nullopt;
        const auto window = x11.activeWindow();
        if (!window)
            return std::nullopt;
        return x11.windowProcess(*window);
    }

    PanelApplicationState application(qint32 pid)
    {
        X11Desktop& x11 = desktop();
        PanelApplicationState state;
        for (const X11Client& client : x11.clients()) {
            // The process of a listed client: the server's answer, else the pid the client claims.
            std::optional<qint32> owner = x11.windowProcess(quint32(client.window));
            if (!owner && client.pid)
                owner = qint32(*client.pid);
            if (owner != pid)
                continue;
            state.running = true;
            if (client.isNormalWindow && !client.skipsTaskbar)
                state.regular = true;
        }
        // A process with native windows only: the compositor shows no list of them, so it counts
        // as a running application while it lives.
        if (!state.running && DesktopFocus::waylandWindows() && pid > 0 && ::kill(pid, 0) == 0) {
            state.running = true;
            state.regular = true;
        }
        return state;
    }

    void activate(qint32 pid)
    {
        X11Desktop& x11 = desktop();
        if (const auto window = x11.windowOfProcess(pid))
            x11.activate(*window);
        else if (const std::shared_ptr<NativeWindows> windows = DesktopFocus::waylandWindows())
            windows->activate(pid, std::nullopt);
    }
};

X11PanelWorkspace::X11PanelWorkspace(QByteArray display, QObject* parent)
    : PanelWorkspace(parent),
      m_display(std::move(display)),
      m_reader(std::make_unique<Reader>(Reader{m_display, nullptr, std::nullopt, std::nullopt})),
      m_executor(std::make_unique<SerialExecutor>(QStringLiteral("panel workspace")))
{
}

X11PanelWorkspace::~X11PanelWorkspace() = default;

// The jobs capture the reader by plain pointer (nothing to destroy; see SerialExecutor.h). The
// coroutines touch nothing of `this` once they have resumed.
QCoro::Task<std::optional<qint32>> X11PanelWorkspace::frontmostProcess()
{
    Reader* reader = m_reader.get();
    co_return co_await m_executor->run([reader] { return reader->frontmostProcess(); });
}

QCoro::Task<PanelApplicationState> X11PanelWorkspace::application(qint32 pid)
{
    Reader* reader = m_reader.get();
    co_return co_await m_executor->run([reader, pid] { return reader->application(pid); });
}

void X11PanelWorkspace::activate(qint32 pid)
{
    Reader* reader = m_reader.get();
    m_executor->post([reader, pid] { reader->activate(pid); });
}

void X11PanelWorkspace::startObserving()
{
    if (m_observeAsked)
        return;
    m_observeAsked = true;
    openWatch(this);
}

bool X11PanelWorkspace::isObserving() const
{
    return m_watcher && m_watcher->isWatching();
}

QCoro::Task<> X11PanelWorkspace::openWatch(QPointer<X11PanelWorkspace> self)
{
    const QByteArray display = self->m_display;
    auto open = [display] { return X11ActiveWindowWatcher::open(display); };
    std::unique_ptr<X11ActiveWindowWatcher::Connection> connection = co_await self->m_executor->run(std::move(open));
    if (!self)
        co_return;
    // Read once the X watch hears changes, before any native switch is asked about.
    Reader* reader = self->m_reader.get();
    self->m_executor->post([reader] { reader->startFollowing(); });
    if (const std::shared_ptr<NativeWindows> windows = DesktopFocus::waylandWindows()) {
        // On the compositor's thread: handed over to this one, read on the worker. The watch goes
        // first in the destructor and waits for a call under way, so `this` is alive here.
        X11PanelWorkspace* workspace = self.data();
        self->m_nativeWatch = windows->watchFocus([workspace] {
            QMetaObject::invokeMethod(workspace, [workspace] { announceNativeSwitch(workspace); }, Qt::QueuedConnection);
        });
    }
    if (!connection)
        co_return;
    self->m_watcher = std::make_unique<X11ActiveWindowWatcher>(std::move(connection));
    connect(self->m_watcher.get(), &X11ActiveWindowWatcher::activeWindowChanged, self,
            [self] { announceFrontmost(self); });
}

QCoro::Task<> X11PanelWorkspace::announceFrontmost(QPointer<X11PanelWorkspace> self)
{
    // In the order the changes came: the worker answers one read after another.
    Reader* reader = self->m_reader.get();
    const std::optional<qint32> pid = co_await self->m_executor->run([reader] { return reader->x11Switch(); });
    if (self)
        emit self->applicationActivated(pid);
}

QCoro::Task<> X11PanelWorkspace::announceNativeSwitch(QPointer<X11PanelWorkspace> self)
{
    if (!self)
        co_return;
    Reader* reader = self->m_reader.get();
    const std::optional<std::optional<qint32>> pid
        = co_await self->m_executor->run([reader] { return reader->nativeSwitch(); });
    if (self && pid)
        emit self->applicationActivated(*pid);
}

}  // namespace sovri
