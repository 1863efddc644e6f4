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
      m_reader(std::make_unique<Reader>(Reader{m_display, nullptr})),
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
    if (!self || !connection)
        co_return;
    self->m_watcher = std::make_unique<X11ActiveWindowWatcher>(std::move(connection));
    connect(self->m_watcher.get(), &X11ActiveWindowWatcher::activeWindowChanged, self,
            [self] { announceFrontmost(self); });
}

QCoro::Task<> X11PanelWorkspace::announceFrontmost(QPointer<X11PanelWorkspace> self)
{
    // In the order the changes came: the worker answers one read after another.
    const std::optional<qint32> pid = co_await self->frontmostProcess();
    if (self)
        emit self->applicationActivated(pid);
}

}  // namespace sovri
