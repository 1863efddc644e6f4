/*
 * Keeps a yes-or-no answer about whether the legacy application runs, worked out on a worker
 * thread so that callers seldom wait. A watch object living on that thread selects property
 * changes on the X root window and turns them, index changes and reads into coalesced scan
 * requests. Each scan looks through the processes first and the client windows second, then hands
 * its result to the monitor, which stores it under a mutex and posts a signal if it differs.
 * Destruction joins the thread before the members the watch uses go away.
 */
#include "linux/platform/LinuxApplicationIdentityMonitor.h"

#include "core/storage/ApplicationIdentity.h"
#include "linux/desktop/LaunchedProgram.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/XcbDisplay.h"

#include <QDir>
#include <QSocketNotifier>

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace sovri {

// The monitor's thread: a connection that hears the window list change, and the answers.
class LegacyApplicationWatch final : public QObject {
public:
    LegacyApplicationWatch(LinuxApplicationIdentityMonitor* monitor, std::shared_ptr<XdgApplicationIndex> index)
        : m_monitor(monitor),
          m_index(std::move(index))
    {
    }
    ~LegacyApplicationWatch() override
    {
        // The notifier watches the connection's descriptor, so it goes before the disconnect
        // closes that descriptor.
        delete m_notifier;
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // On the watch's thread.
    void start()
    {
        // Listening starts before the first scan, so a window that appears during the scan still
        // brings another one.
        listenToTheWindowList();
        refresh();
    }
    // From any thread: one fresh answer after the requests so far.
    void request()
    {
        // Only the request that turns the flag from false to true queues a scan: three calls
        // before the scan begins give one scan.
        if (!m_pending.exchange(true))
            QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
    }

private:
    void refresh()
    {
        // Cleared before the reading, not after: a request that arrives midway through a scan then
        // queues another instead of being lost.
        m_pending = false;
        m_monitor->answered(LinuxApplicationIdentityMonitor::legacyApplicationRuns(*m_index->snapshot()));
    }

    void listenToTheWindowList()
    {
        const XcbDisplay display = XcbDisplay::open();
        if (!display.connection)
            return;
        xcb_connection_t* connection = m_connection = display.connection;
        const char name[] = "_NET_CLIENT_LIST";
        auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        m_clientList = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(atom);
        // Other clients select the root window's events too: each gets its own copy.
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, display.screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
        QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
        // Waiting for the atom's reply may already have moved events from the socket into xcb's
        // queue, where the notifier would not see them.
        readEvents();
    }

    void readEvents()
    {
        bool listChanged = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The mask drops the top bit, which marks events sent by another client, leaving the
            // event type.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == m_clientList)
                listChanged = true;
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection))
            m_notifier->setEnabled(false);  // the display went away: reads still bring answers
        if (listChanged)
            request();
    }

    LinuxApplicationIdentityMonitor* const m_monitor;
    const std::shared_ptr<XdgApplicationIndex> m_index;
    std::atomic_bool m_pending = false;
    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    QSocketNotifier* m_notifier = nullptr;
};

QList<pid_t> LinuxApplicationIdentityMonitor::processesRunning(const QString& program)
{
    QList<pid_t> pids;
    const QString ownPid = QString::number(getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : entries) {
        bool numeric = false;
        const pid_t pid = pid_t(name.toInt(&numeric));
        // Entries such as "self" are not numbers and are skipped, while "1234" becomes pid 1234.
        if (!numeric || name == ownPid)
            continue;
        if (LaunchedProgram::ofProcess(pid) == program)
            pids.append(pid);
    }
    return pids;
}

bool LinuxApplicationIdentityMonitor::legacyApplicationRuns(const XdgApplicationIndex::Snapshot& index)
{
    const QString& legacyId = ApplicationIdentity::legacyBundleIdentifier;
    // A matching process settles the answer, so the window list is read only when none is found.
    if (const auto program = index.program(legacyId); program && !processesRunning(*program).isEmpty())
        return true;
    // A window counts as the catalog counts it; our own windows are ours, never the legacy's.
    const QList<X11Client> clients = X11ClientList::read();
    return std::any_of(clients.cbegin(), clients.cend(),
                       [&](const X11Client& client) { return index.desktopIdOf(client) == legacyId; });
}

LinuxApplicationIdentityMonitor::LinuxApplicationIdentityMonitor(QProcessEnvironment environment,
                                                                 std::shared_ptr<XdgApplicationIndex> index)
    : m_index(index ? std::move(index) : XdgApplicationIndex::create(std::move(environment)))
{
    m_watch = new LegacyApplicationWatch(this, m_index);
    m_watch->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_watch, &QObject::deleteLater);
    connect(m_index.get(), &XdgApplicationIndex::changed, m_watch, [watch = m_watch] { watch->request(); });
    m_thread.setObjectName(QStringLiteral("legacy identity"));
    m_thread.start();
    // Queued to run on the worker thread, because the socket notifier must be created on the
    // thread whose event loop serves it.
    QMetaObject::invokeMethod(m_watch, [watch = m_watch] { watch->start(); }, Qt::QueuedConnection);
}

LinuxApplicationIdentityMonitor::~LinuxApplicationIdentityMonitor()
{
    m_thread.quit();
    // Waits out a scan in progress, which still calls the monitor through a plain pointer.
    m_thread.wait();
}

bool LinuxApplicationIdentityMonitor::legacyApplicationIsRunning()
{
    bool running = false;
    {
        std::unique_lock lock(m_mutex);
        m_firstAnswer.wait(lock, [this] { return m_running.has_value(); });
        running = *m_running;
    }
    // The caller gets the kept answer; this scan serves later reads, and the signal reports any
    // difference.
    m_watch->request();
    return running;
}

void LinuxApplicationIdentityMonitor::answered(bool running)
{
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // An empty optional differs from either value, so the first answer is signalled too, even
        // when it is false.
        changed = m_running != running;
        m_running = running;
    }
    m_firstAnswer.notify_all();
    if (changed)
        QMetaObject::invokeMethod(this, [this, running] { emit legacyApplicationRunningChanged(running); },
                                  Qt::QueuedConnection);
}

}  // namespace sovri
