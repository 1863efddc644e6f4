/*
 * Builds a private KDE session in a temporary folder and points this process at it. start() makes
 * the folders, the environment and the desktop file, then brings up the bus, the compositor and
 * the portal in that order, since each needs the one before. m_environment is the shared state:
 * the helpers hand it to the child processes, and start() exports it to this process once
 * everything answers. The watchdog is told of the bus, compositor and window processes as they
 * start, and stop() ends them in reverse.
 */
#include "KWinSession.h"

#include "WaylandTestWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <utility>

#include <unistd.h>

namespace sovri {

namespace {

// Set by start() before anything can fail, so that a test can still reach failure() through
// current(); the destructor clears it.
KWinSession* g_current = nullptr;

// The KDE portal stack and nothing else of the machine's session services: no kglobalaccel5 (KWin
// serves that name itself on Wayland), no keyring.
const char* const portalServices[] = {
    "org.freedesktop.portal.Desktop",
    "org.freedesktop.impl.portal.desktop.kde",
    "org.freedesktop.impl.portal.PermissionStore",
};

// Empties an existing file first; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The owner-only mode (0700) is set on the last folder of the path; parents that mkpath() creates
// on the way keep the default mode.
bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The paths are escaped because they land in XML. The single servicedir limits activation to the
// files startBus() puts there. The start timeout of 120000 ms outlasts the 90 s that startPortal()
// waits for a reply, so the bus does not give up on a slow portal first.
QByteArray busConfiguration(const QString& socket, const QString& serviceFolder)
{
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path="
           + socket.toHtmlEscaped().toUtf8()
           + "</listen>\n"
             "  <auth>EXTERNAL</auth>\n"
             "  <servicedir>"
           + serviceFolder.toHtmlEscaped().toUtf8()
           + "</servicedir>\n"
             "  <policy context=\"default\">\n"
             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
             "    <allow eavesdrop=\"true\"/>\n"
             "    <allow own=\"*\"/>\n"
             "  </policy>\n"
             "  <limit name=\"service_start_timeout\">120000</limit>\n"
             "  <limit name=\"auth_timeout\">240000</limit>\n"
             "</busconfig>\n";
}

// The installed service file without its systemd unit: this bus has no systemd to ask.
QByteArray serviceFile(const QString& name)
{
    QFile installed(QStringLiteral("/usr/share/dbus-1/services/%1.service").arg(name));
    // Empty stands for "not installed": startBus() turns it into an error that names the service.
    if (!installed.open(QIODevice::ReadOnly))
        return {};
    QByteArray result;
    for (const QByteArray& line : installed.readAll().split('\n')) {
        if (!line.startsWith("SystemdService="))
            result += line + '\n';
    }
    return result;
}

// The path with its symbolic links resolved, or empty when it cannot be resolved, which start()
// checks.
QString executablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

}  // namespace

KWinSession::KWinSession() = default;

KWinSession::~KWinSession()
{
    stop();
    // A session started later may have taken the place; its pointer is left alone.
    if (g_current == this)
        g_current = nullptr;
}

KWinSession* KWinSession::current()
{
    return g_current;
}

// Needs the folder that start() creates, as do the other path getters.
QString KWinSession::configFolder() const
{
    return m_folder->path() + QStringLiteral("/home/.config");
}

// On failure it returns at once with the reason in m_failure; parts already running stay up until
// stop() or the destructor ends them.
bool KWinSession::start()
{
    g_current = this;
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sovri-kwin-XXXXXX"));
    if (!m_folder->isValid()) {
        m_failure = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    // Must exist before startBus(), which hands it the first process.
    m_watchdog = std::make_unique<SessionWatchdog>();
    const QString base = m_folder->path();
    const QString runtime = base + QStringLiteral("/runtime");
    const QString home = base + QStringLiteral("/home");
    const QString dataHome = home + QStringLiteral("/.local/share");
    if (!makePrivateFolder(runtime) || !makePrivateFolder(configFolder())
        || !makePrivateFolder(dataHome + QStringLiteral("/applications"))
        || !makePrivateFolder(home + QStringLiteral("/.cache"))) {
        m_failure = QStringLiteral("cannot create the session's folders in %1").arg(base);
        return false;
    }
    // The bus address can go in before the bus runs, as its socket path is fixed by the folder.
    // WAYLAND_DISPLAY is missing until the compositor is up, and the empty DISPLAY keeps the
    // machine's X server out.
    m_environment = {
        QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
        QStringLiteral("HOME=") + home,
        QStringLiteral("XDG_CONFIG_HOME=") + configFolder(),
        QStringLiteral("XDG_DATA_HOME=") + dataHome,
        QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
        QStringLiteral("XDG_DATA_DIRS=/usr/local/share:/usr/share"),
        QStringLiteral("XDG_CONFIG_DIRS=/etc/xdg"),
        QStringLiteral("XDG_CURRENT_DESKTOP=KDE"),
        QStringLiteral("XDG_SESSION_TYPE=wayland"),
        QStringLiteral("DISPLAY="),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + busAddress(),
    };

    // KWin grants fake input and window management to the program whose desktop file names them,
    // matched on the path of the executable.
    const QString executable = executablePath();
    // The path goes into Exec= unquoted, where a space ends the program's name: "/home/me/my
    // tests/run" would be read as "/home/me/my" with an argument.
    if (executable.isEmpty() || executable.contains(QRegularExpression(QStringLiteral("[\\s\"'`$\\\\]")))) {
        m_failure = QStringLiteral("this program's path (%1) cannot go into a desktop file as it is").arg(executable);
        return false;
    }
    const QByteArray desktopFile = "[Desktop Entry]\nType=Application\nName=Sovri test input\nNoDisplay=true\nExec="
                                   + executable.toUtf8()
                                   + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_plasma_window_management\n";
    // Written under the XDG_DATA_HOME that KWin is started with, and before it starts.
    if (!writeFile(dataHome + QStringLiteral("/applications/sovri-test-input.desktop"), desktopFile)) {
        m_failure = QStringLiteral("cannot write the desktop file that grants KWin's interfaces");
        return false;
    }

    QString error;
    if (!startBus(&error)) {
        m_failure = QStringLiteral("the session bus did not start: %1\n%2").arg(error, logs());
        return false;
    }
    if (!startCompositor(&error)) {
        m_failure = QStringLiteral("kwin_wayland did not start: %1\n%2").arg(error, logs());
        return false;
    }
    // From here on the portal's activation, run() and the target window get the compositor's
    // socket name too.
    m_environment << QStringLiteral("WAYLAND_DISPLAY=") + socketName();
    if (!startPortal(&error)) {
        m_failure
            = QStringLiteral("the desktop portal's KDE GlobalShortcuts did not answer: %1\n%2").arg(error, logs());
        return false;
    }
    // Reached when every part answered, so a failed start leaves this process's environment as it
    // was. The split is at the first '=': "DBUS_SESSION_BUS_ADDRESS=unix:path=/x/bus" gives the
    // value "unix:path=/x/bus", with its own '=' kept.
    for (const QString& entry : std::as_const(m_environment)) {
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toUtf8().constData(), entry.mid(equals + 1).toUtf8());
    }
    return true;
}

bool KWinSession::startBus(QString* error)
{
    const QString base = m_folder->path();
    const QString services = base + QStringLiteral("/services");
    if (!makePrivateFolder(services)) {
        *error = QStringLiteral("cannot create the service folder");
        return false;
    }
    // The files must be in place before the daemon starts, and one missing service fails the whole
    // session.
    for (const char* name : portalServices) {
        const QByteArray file = serviceFile(QLatin1String(name));
        if (file.isEmpty() || !writeFile(services + u'/' + QLatin1String(name) + QStringLiteral(".service"), file)) {
            *error = QStringLiteral("no service file for %1 (is the KDE portal installed?)").arg(QLatin1String(name));
            return false;
        }
    }
    const QString configuration = base + QStringLiteral("/bus.conf");
    if (!writeFile(configuration, busConfiguration(base + QStringLiteral("/bus"), services))) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // With --nofork the daemon stays the process started here, so its pid is the right one to
    // watch and to stop.
    if (!m_bus.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                      QStringLiteral("--nopidfile")},
                     m_environment, base + QStringLiteral("/dbus.log"), error))
        return false;
    m_watchdog->watch(m_bus.pid());
    // The bus owns this name itself, so a "true" shows that it accepts connections and answers
    // calls.
    return m_bus.waitUntilReady([&] { return hasBusName(QStringLiteral("org.freedesktop.DBus")); },
                                std::chrono::seconds(30), error);
}

bool KWinSession::startCompositor(QString* error)
{
    const QString copy = m_folder->path() + QStringLiteral("/kwin_wayland");
    const QString installed = QStandardPaths::findExecutable(QStringLiteral("kwin_wayland"));
    if (installed.isEmpty()) {
        *error = QStringLiteral("kwin_wayland is not installed (package kwin-wayland)");
        return false;
    }
    // A copy has no file capability.
    if (!QFile::copy(installed, copy)) {
        *error = QStringLiteral("cannot copy %1").arg(installed);
        return false;
    }
    // Overrides for KWin alone: QT_QPA_PLATFORM is emptied so that a value from outside does not
    // choose its platform, and KWIN_COMPOSE=Q selects software compositing with QPainter, which
    // needs no GPU.
    const QStringList environment
        = m_environment + QStringList{QStringLiteral("QT_QPA_PLATFORM="), QStringLiteral("KWIN_COMPOSE=Q")};
    if (!m_compositor.start(copy,
                            {QStringLiteral("--virtual"), QStringLiteral("--socket"), socketName(),
                             QStringLiteral("--width"), QStringLiteral("1024"), QStringLiteral("--height"),
                             QStringLiteral("768"), QStringLiteral("--no-lockscreen"),
                             QStringLiteral("--no-kactivities")},
                            environment, m_folder->path() + QStringLiteral("/kwin.log"), error))
        return false;
    // Watched before the wait, so that a test program dying meanwhile does not leave KWin behind.
    m_watchdog->watch(m_compositor.pid());
    const QString socket = socketPath();
    // The socket alone is not enough: the portal's shortcuts go through the kglobalaccel name. The
    // file check comes first, which spares a dbus-send run while there is no socket yet.
    if (!m_compositor.waitUntilReady(
            [&] {
                return QFile::exists(socket) && hasBusName(QStringLiteral("org.kde.KWin"))
                       && hasBusName(QStringLiteral("org.kde.kglobalaccel"));
            },
            std::chrono::seconds(60), error))
        return false;
    // A fresh KWin saves its tile layout into kwinrc a moment after it starts, rewriting the file
    // as KConfig does: the tests compare kwinrc byte for byte, so they start after that.
    QString unsaved;
    // A timeout here is a warning, not a failure, hence an error string of its own. KWin may also
    // have ended during this wait, so the result is whether it still runs.
    if (!m_compositor.waitUntilReady(
            [&] {
                QFile kwinrc(kwinrcPath());
                return kwinrc.open(QIODevice::ReadOnly) && kwinrc.readAll().contains("[Tiling][");
            },
            std::chrono::seconds(30), &unsaved))
        qWarning("KWin did not save its tile layout: %s", qPrintable(unsaved));
    return m_compositor.isRunning();
}

// Sets the activation environment first, because a service keeps the environment it was started
// with. Then it reads the version property of GlobalShortcuts: the call activates the portal, and
// an error reply, as for an interface that is not exported, makes dbus-send exit with a non-zero
// status. The reply timeout of 90 s lies below the 100 s given to the process, so dbus-send can
// report the timeout itself.
bool KWinSession::startPortal(QString* error)
{
    const QStringList activation = m_environment + QStringList{QStringLiteral("QT_QPA_PLATFORM=offscreen")};
    QString output;
    // The command is given names without values and takes the values from its own environment, so
    // it runs with `activation`.
    if (ChildProcess::run(QStringLiteral("dbus-update-activation-environment"),
                          {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_CURRENT_DESKTOP"),
                           QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("QT_QPA_PLATFORM")},
                          std::chrono::seconds(30), &output, activation)
        != 0) {
        *error = QStringLiteral("dbus-update-activation-environment failed: %1").arg(output);
        return false;
    }
    // Started now, not by the first test's call: the backend takes seconds on a loaded machine.
    if (run(QStringLiteral("dbus-send"),
            {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=90000"),
             QStringLiteral("--dest=org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
             QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             QStringLiteral("string:org.freedesktop.portal.GlobalShortcuts"), QStringLiteral("string:version")},
            &output, std::chrono::seconds(100))
        != 0) {
        *error = output;
        return false;
    }
    return true;
}

// Uses m_environment as it is at the time of the call: WAYLAND_DISPLAY is in it once the
// compositor has started.
int KWinSession::run(const QString& program, const QStringList& arguments, QString* output,
                     std::chrono::milliseconds deadline) const
{
    return ChildProcess::run(program, arguments, deadline, output, m_environment);
}

// Asks through a dbus-send process, so this process opens no bus connection here. NameHasOwner
// does not activate the service it asks about. "boolean false" also exits with 0, so the output is
// checked besides the status; a bus that does not answer counts as false.
bool KWinSession::hasBusName(const QString& name) const
{
    QString output;
    return run(QStringLiteral("dbus-send"),
               {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name},
               &output, std::chrono::seconds(5))
               == 0
           && output.contains(QStringLiteral("boolean true"));
}

// Needs a started session, for its folder and watchdog. A window still open is ended first, so
// there is one at a time.
bool KWinSession::startTargetWindow(QString* error)
{
    stopTargetWindow();
    const QStringList environment = m_environment + QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")};
    if (!m_window.start(WaylandTestWindow::program(), {QStringLiteral("--full-screen")}, environment,
                        m_folder->path() + QStringLiteral("/window.log"), error))
        return false;
    m_watchdog->watch(m_window.pid());
    // The window is ready when it reports the focus, not when it is merely running: keys sent
    // earlier would go elsewhere.
    return m_window.waitUntilReady([&] { return targetWindowLines().contains(QStringLiteral("focus in")); },
                                   std::chrono::seconds(30), error);
}

void KWinSession::stopTargetWindow()
{
    if (m_window.pid() > 0) {
        // Taken before stop(), so that forget() gets the same number watch() got. Forgetting comes
        // last: the watchdog covers the process until it has been stopped, and then no longer
        // holds a pid that the system may give to another.
        const pid_t pid = m_window.pid();
        m_window.stop();
        m_watchdog->forget(pid);
    }
}

QStringList KWinSession::targetWindowLines() const
{
    return WaylandTestWindow::events(m_window.logFile());
}

// A process without a log file is left out, so the text is empty before the bus is started.
// start() puts it into its failure messages.
QString KWinSession::logs() const
{
    QString result;
    for (const ChildProcess* process : {&m_compositor, &m_bus, &m_window}) {
        if (!process->logFile().isEmpty())
            result += QStringLiteral("--- %1:\n%2\n").arg(QFileInfo(process->logFile()).fileName(), process->logTail());
    }
    return result;
}

void KWinSession::stop()
{
    stopTargetWindow();
    // After the window, their client: the compositor goes before the bus it has its names on. The
    // pid check skips parts that never started, as after a failed start().
    for (ChildProcess* process : {&m_compositor, &m_bus}) {
        if (process->pid() > 0) {
            const pid_t pid = process->pid();
            process->stop();
            if (m_watchdog)
                m_watchdog->forget(pid);
        }
    }
    // Last, once the processes are forgotten. The folder stays until the object goes, so the logs
    // can still be read after stop().
    m_watchdog.reset();
}

}  // namespace sovri
