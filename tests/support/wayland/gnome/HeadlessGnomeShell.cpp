/*
 * Runs a private GNOME session for tests inside a temporary folder and sends it keys, pointer
 * moves and clicks. start() builds one environment, applies it to this process as well, then walks
 * an ordered table of parts: buses, shell, optional XWayland, media keys. Later parts rely on the
 * names and sockets of earlier ones. Input goes from chord() through keysym() and remoteCall() to
 * sessionCall(), which addresses the Mutter session whose path is held in m_remoteSession; that
 * session is opened on first use and again after the shell has ended it. What the window and the
 * recorder saw is read back from files. stop() takes the parts down, clients before buses, and
 * removes the folder.
 */
#include "HeadlessGnomeShell.h"

#include "WaylandTestWindow.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <thread>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <unistd.h>

namespace sovri {

namespace {

using namespace std::chrono_literals;

// A loaded machine starts gnome-shell slowly; the deadlines matter only for one that never answers.
constexpr std::chrono::seconds startDeadline(90);

// Serves both as bus name and as interface name; the interface of a single session is this with
// ".Session" appended.
const QString remoteDesktopService = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
// The file name of the shell's Wayland socket under XDG_RUNTIME_DIR and the value of
// WAYLAND_DISPLAY: clients find the shell because both come from here.
const QString displayName = QStringLiteral("sovri-gnome");

// Replaces what the file held before. A file that cannot be opened and a short write both give
// false.
bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Creates missing parents too and accepts a folder that exists already. The owner-only mode goes
// to the last folder of the path, which XDG_RUNTIME_DIR requires; parents made on the way keep the
// default mode.
bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Only this configuration: no service of the machine starts on these buses. The session bus
// starts dconf from the session's own service folder. The bus insists on a <listen> element even
// though --address replaces it.
QByteArray busConfiguration(const char* type, const QString& serviceFolder)
{
    // An empty folder name gives a bus without any service folder, so it can activate nothing: the
    // system bus runs that way. The path is escaped because it ends up inside XML.
    const QByteArray services =
        serviceFolder.isEmpty() ? QByteArray() : "<servicedir>" + serviceFolder.toHtmlEscaped().toUtf8() + "</servicedir>";
    // The policy lets any connection own any name and talk to any other, so no part needs a rule
    // of its own. The start timeout is in milliseconds, 120000 being two minutes.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>" + QByteArray(type) + "</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
        + services
        + "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/></policy>"
          "<limit name=\"service_start_timeout\">120000</limit></busconfig>\n";
}

// A file that does not exist yet reads as no lines, so a caller can poll before anything was
// written. Empty lines are dropped: "a\n\nb\n" gives two entries.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace

HeadlessGnomeShell::HeadlessGnomeShell() = default;

HeadlessGnomeShell::HeadlessGnomeShell(Options options) : m_options(options) {}

// Ends the session also when a test returns early or start() failed halfway with some parts
// already running.
HeadlessGnomeShell::~HeadlessGnomeShell()
{
    stop();
}

// Empty before start() and after stop(). Paths built on it then begin at the root, so its users
// belong between those two calls.
QString HeadlessGnomeShell::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

QString HeadlessGnomeShell::dconfDatabase() const
{
    return folder() + QStringLiteral("/home/.config/dconf/user");
}

// Stops at the first part that fails and describes it in m_failure. Parts started before it keep
// running until stop() or the destructor, so their logs can still be read.
bool HeadlessGnomeShell::start()
{
    m_failure.clear();
    // The six X are replaced to make the name unique, and the folder is deleted with its
    // QTemporaryDir. Sockets live below it, and Linux limits a socket path to about 108 bytes:
    // under /tmp the Wayland socket takes 43, so a long temporary path eats into the rest.
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sovri-gnome-XXXXXX"));
    if (!m_folder->isValid()) {
        m_failure = QStringLiteral("cannot create the session folder");
        return false;
    }
    const QString base = m_folder->path();
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString home = base + QStringLiteral("/home");
    // These have to exist before anything else is written: the service file goes into /services
    // just below, and the shell puts its Wayland socket into /runtime. The home folder itself is
    // created on the way to /home/.config.
    for (const QString& path : {base + QStringLiteral("/runtime"), home + QStringLiteral("/.config"),
                                home + QStringLiteral("/.local/share"), home + QStringLiteral("/.local/state"),
                                home + QStringLiteral("/.cache"), base + QStringLiteral("/services")}) {
        if (!makePrivateFolder(path)) {
            m_failure = QStringLiteral("cannot create ") + path;
            return false;
        }
    }
    // dconf's user database, under XDG_CONFIG_HOME, written by the session's own dconf service.
    if (!writeFile(base + QStringLiteral("/dconf-profile"), "user-db:user\n")
        || !writeFile(base + QStringLiteral("/services/ca.desrt.dconf.service"),
                      "[D-BUS Service]\nName=ca.desrt.dconf\nExec=/usr/libexec/dconf-service\n")) {
        m_failure = QStringLiteral("cannot write the dconf profile");
        return false;
    }
    // The list handed to the parts when they start. Both bus addresses must name the sockets given
    // to startBus() in the table below. DISPLAY is empty so that nothing reaches an X server of
    // the machine; findXwayland() replaces the entry when XWayland is wanted.
    m_environment = {
        QStringLiteral("XDG_RUNTIME_DIR=") + base + QStringLiteral("/runtime"),
        QStringLiteral("HOME=") + home,
        QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
        QStringLiteral("XDG_DATA_HOME=") + home + QStringLiteral("/.local/share"),
        QStringLiteral("XDG_STATE_HOME=") + home + QStringLiteral("/.local/state"),
        QStringLiteral("XDG_CACHE_HOME=") + home + QStringLiteral("/.cache"),
        QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=") + base + QStringLiteral("/session-bus"),
        QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") + base + QStringLiteral("/system-bus"),
        QStringLiteral("GSETTINGS_BACKEND=dconf"),
        QStringLiteral("DCONF_PROFILE=") + base + QStringLiteral("/dconf-profile"),
        QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
        QStringLiteral("XDG_SESSION_TYPE=wayland"),
        QStringLiteral("WAYLAND_DISPLAY=") + displayName,
        QStringLiteral("DISPLAY="),
        QStringLiteral("AT_SPI_BUS_ADDRESS="),
        QStringLiteral("NO_AT_BRIDGE=1"),
    };
    // This process joins the session too: connectBus(), GLib and Qt here read these variables.
    // They stay set after stop().
    for (const QString& entry : m_environment) {
        // The first '=' ends the name, since values may hold more:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" splits into the name and "unix:path=/x".
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toLocal8Bit().constData(), entry.mid(equals + 1).toLocal8Bit());
    }
    if (m_options.accessibility) {
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The session's parts stay off the bus; the GTK windows this process starts go on it.
        qunsetenv("NO_AT_BRIDGE");
    }
    // Has to exist before the first process starts, as the loop below registers pids with it. One
    // left from an earlier start() is used again.
    if (!m_watchdog)
        m_watchdog = std::make_unique<SessionWatchdog>();

    // Shared by the lambdas of the table: the part that fails leaves its reason here for
    // m_failure.
    QString error;
    // The order is one of dependencies. The shell needs both buses, the search for XWayland needs
    // the shell's pid, the overview is asked away over the session bus, and gsd-media-keys comes
    // after the display variables are settled. A null process marks a step that starts none of its
    // own; a part not wanted is skipped without counting as a failure.
    const struct {
        const char* name;
        std::function<bool()> start;
        ChildProcess* process;
        bool wanted;
    } parts[] = {
        {"the session bus", [&] { return startBus(m_sessionBus, "session", base + QStringLiteral("/session-bus"), &error); },
         &m_sessionBus, true},
        {"the system bus", [&] { return startBus(m_systemBus, "system", base + QStringLiteral("/system-bus"), &error); },
         &m_systemBus, true},
        {"the accessibility bus", [&] { return startAccessibilityBus(&error); }, &m_accessibilityBus,
         m_options.accessibility},
        {"gnome-shell", [&] { return startShell(&error); }, &m_shell, true},
        {"XWayland", [&] { return findXwayland(&error); }, nullptr, m_options.xwayland},
        {"the overview's end", [&] { return leaveOverview(&error); }, nullptr, true},
        {"gsd-media-keys", [&] { return startMediaKeys(&error); }, &m_mediaKeys, true},
    };
    for (const auto& part : parts) {
        if (!part.wanted)
            continue;
        const bool started = part.start();
        // Before the result is looked at: a process that started but did not become ready has a
        // pid as well and must be watched like the others.
        if (part.process && part.process->pid() > 0)
            m_watchdog->watch(part.process->pid());
        if (!started) {
            // The logs are appended after arg() has run, so a percent sign in some program's
            // output is not taken for a placeholder.
            m_failure = QStringLiteral("%1 did not start: %2").arg(QLatin1String(part.name), error) + logs();
            return false;
        }
    }
    return true;
}

// The type ends up in three places: the <type> element, the names of the configuration and log
// files, and the choice whether the bus gets the service folder.
bool HeadlessGnomeShell::startBus(ChildProcess& bus, const char* type, const QString& socket, QString* error)
{
    const QString configuration = folder() + QStringLiteral("/%1-bus.conf").arg(QLatin1String(type));
    const bool session = qstrcmp(type, "session") == 0;
    if (!writeFile(configuration, busConfiguration(type, session ? folder() + QStringLiteral("/services") : QString()))) {
        *error = QStringLiteral("cannot write its configuration");
        return false;
    }
    const QString address = QStringLiteral("unix:path=") + socket;
    // With --nofork the daemon stays the process started here, so the pid that is watched and
    // stopped is the daemon's own.
    if (!bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address},
                   m_environment, folder() + QStringLiteral("/%1-bus.log").arg(QLatin1String(type)), error))
        return false;
    return bus.waitUntilReady(
        [&] {
            // The file test comes first and spares a dbus-send per round while there is no socket.
            // The socket alone is not enough: a reply to GetId shows that the daemon is serving.
            // Going by address makes the same check work for both buses.
            return QFile::exists(socket)
                && ChildProcess::run(QStringLiteral("dbus-send"),
                                     {QStringLiteral("--bus=") + address, QStringLiteral("--dest=org.freedesktop.DBus"),
                                      QStringLiteral("--print-reply"), QStringLiteral("/org/freedesktop/DBus"),
                                      QStringLiteral("org.freedesktop.DBus.GetId")},
                                     5s, nullptr, m_environment)
                    == 0;
        },
        startDeadline, error);
}

// Gives the exit code, 0 meaning that the call was answered. The arguments say --session, and
// m_environment makes that the private bus.
int HeadlessGnomeShell::gdbus(const QStringList& arguments, QString* output) const
{
    return ChildProcess::run(QStringLiteral("gdbus"), arguments, 10s, output, m_environment);
}

// NameHasOwner answers "(true,)" or "(false,)" and does not activate the service asked about, so
// polling starts nothing. A failed call counts as not owned, which lets the waiting callers simply
// try again.
bool HeadlessGnomeShell::ownsName(const QString& name) const
{
    QString output;
    return gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                  QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"), name},
                 &output)
            == 0
        && output.contains(QLatin1String("true"));
}

bool HeadlessGnomeShell::startShell(QString* error)
{
    // Where logind's seats are seen, gnome-shell takes a seat session instead of running headless.
    const QString hideSeats = QStringLiteral(
        "if [ -d /run/systemd ]; then mount -t tmpfs -o mode=0755 tmpfs /run/systemd || exit 70; fi; exec \"$@\"");
    // unshare, sh and gnome-shell replace one another by exec in a single process, so
    // m_shell.pid() is gnome-shell's own pid. findXwayland() looks for children of that pid and
    // stop() for X locks holding it: a wrapper that forks would break both.
    QStringList arguments;
    // Mounting needs root's rights. Another user gets them inside a user namespace of its own,
    // where it is mapped to root.
    if (geteuid() != 0)
        arguments << QStringLiteral("--user") << QStringLiteral("--map-root-user");
    // Private propagation keeps the tmpfs over /run/systemd out of the machine's own mounts; if
    // mounting fails, the script exits with 70 instead of starting the shell. The second "sh"
    // becomes $0 of the script, so that "$@" begins with gnome-shell. stopSharing() computes its
    // pointer moves from the 1280x720 given here.
    arguments << QStringLiteral("--mount") << QStringLiteral("--propagation") << QStringLiteral("private")
              << QStringLiteral("sh") << QStringLiteral("-c") << hideSeats << QStringLiteral("sh")
              << QStringLiteral("gnome-shell") << QStringLiteral("--headless") << QStringLiteral("--virtual-monitor")
              << QStringLiteral("1280x720") << QStringLiteral("--wayland");
    // Without, mutter 43 starts XWayland with the shell and has it up before it takes its names.
    if (!m_options.xwayland)
        arguments << QStringLiteral("--no-x11");
    arguments << QStringLiteral("--wayland-display") << displayName;
    if (!m_shell.start(QStringLiteral("unshare"), arguments, m_environment, folder() + QStringLiteral("/gnome-shell.log"),
                       error))
        return false;
    // The socket is what Wayland clients need, the shell's name is needed for the overview and
    // Mutter's for openKeyboard(). They need not appear together, so all three are awaited.
    const QString socket = folder() + QStringLiteral("/runtime/") + displayName;
    return m_shell.waitUntilReady(
        [&] { return QFile::exists(socket) && ownsName(QStringLiteral("org.gnome.Shell")) && ownsName(remoteDesktopService); },
        startDeadline, error);
}

// Puts entries into both environments, the list for parts started later and this process. Parts
// already running do not see them.
void HeadlessGnomeShell::exportEnvironment(const QStringList& entries)
{
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        // Includes the '=', so that only the very same variable is replaced: for "DISPLAY=:1" the
        // prefix is "DISPLAY=", which removes the empty entry made by start() and would leave a
        // longer name beginning with DISPLAY alone.
        const QString name = entry.left(equals + 1);
        m_environment.removeIf([&](const QString& known) { return known.startsWith(name); });
        m_environment << entry;
        qputenv(entry.left(equals).toLocal8Bit().constData(), entry.mid(equals + 1).toLocal8Bit());
    }
}

bool HeadlessGnomeShell::findXwayland(QString* error)
{
    // Mutter picks the display number itself (the first free one) and the authority file, and
    // tells only its own session manager: both come from the command line it gives XWayland.
    QString display;
    // Filled by the lambda below and read after the wait has succeeded.
    QString authority;
    // One look through /proc, repeated until it succeeds. It searches for a child of the shell
    // whose program is Xwayland and succeeds once that server can be connected to.
    const auto found = [&] {
        const QString shell = QString::number(m_shell.pid());
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // Folders that are no process have no such file, and a process may end between the
            // listing and this line: both are passed over.
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state parent ...": the name may hold spaces and parentheses.
            const QByteArray line = stat.readAll();
            // Counting starts after the last ')': "123 (Xwayland) S 456 ..." leaves "S 456 ...",
            // so field 0 is the state and field 1 the parent's pid.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 2 || fields.at(1) != shell.toLatin1())
                continue;
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
            if (!commandLine.open(QIODevice::ReadOnly))
                continue;
            // The kernel separates the arguments with NUL bytes, so a path with spaces stays in
            // one piece.
            const QList<QByteArray> arguments = commandLine.readAll().split('\0');
            if (arguments.isEmpty() || !arguments.constFirst().endsWith("/Xwayland"))
                continue;
            // From "Xwayland :1 -auth /run/x" this takes ":1" as display and "/run/x" as
            // authority. The bound on i + 1 covers a command line that ends in "-auth".
            for (qsizetype i = 1; i < arguments.size(); ++i) {
                if (arguments.at(i).startsWith(':'))
                    display = QString::fromLocal8Bit(arguments.at(i));
                else if (arguments.at(i) == "-auth" && i + 1 < arguments.size())
                    authority = QString::fromLocal8Bit(arguments.at(i + 1));
            }
            // The command line is there before the server listens, so its socket and authority
            // file are awaited as well. Display ":1" without its colon gives /tmp/.X11-unix/X1. A
            // false here means another round.
            return !display.isEmpty() && !authority.isEmpty()
                && QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)) && QFile::exists(authority);
        }
        return false;
    };
    if (!m_shell.waitUntilReady(found, startDeadline, error))
        return false;
    // gsd-media-keys, the test window and the portals start later and get these values.
    exportEnvironment({QStringLiteral("DISPLAY=") + display, QStringLiteral("XAUTHORITY=") + authority});
    // Set for this process and not in m_environment. Qt reads it when the application object is
    // created, so start() has to come before that for it to count. openWindow() asks for Wayland
    // for its own program.
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

// Runs before the shell in the table, so the bus is there and switched on by the time the shell
// starts. It needs the session bus, on which the launcher takes its name.
bool HeadlessGnomeShell::startAccessibilityBus(QString* error)
{
    if (!m_accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")},
                                  m_environment, folder() + QStringLiteral("/at-spi.log"), error))
        return false;
    // The common beginning of both calls below; the method and its arguments are appended.
    const QStringList bus = {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("--method")};
    // Ready once it owns its name and answers with its address.
    if (!m_accessibilityBus.waitUntilReady(
            [&] {
                return ownsName(QStringLiteral("org.a11y.Bus")) && gdbus(bus + QStringList{QStringLiteral("org.a11y.Bus.GetAddress")}) == 0;
            },
            startDeadline, error))
        return false;
    // Switched on, as a user does in the settings.
    QString output;
    // Properties.Set takes a variant, and "<true>" is how gdbus writes a variant holding a
    // boolean.
    if (gdbus(bus + QStringList{QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.a11y.Status"),
                                QStringLiteral("IsEnabled"), QStringLiteral("<true>")},
              &output)
        != 0) {
        *error = QStringLiteral("cannot switch accessibility on: ") + output;
        return false;
    }
    return true;
}

// The result tells whether the shell answered, and the state goes to *active, which is left
// untouched on failure. Callers therefore test both: "no answer" must not pass for "not in the
// overview".
bool HeadlessGnomeShell::overviewActive(bool* active) const
{
    QString output;
    if (gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.gnome.Shell"),
               QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("--method"),
               QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("org.gnome.Shell"),
               QStringLiteral("OverviewActive")},
              &output)
        != 0)
        return false;
    *active = output.contains(QLatin1String("<true>"));
    return true;
}

// Works in two phases: wait for the overview to appear, then ask until it is gone.
bool HeadlessGnomeShell::leaveOverview(QString* error)
{
    // The shell ends its start-up in the overview, which takes the keys: first it gets there (a
    // request before would be undone), then it is asked out. The property is writable; Eval is not.
    // A shell slowed by a busy machine may be seen only after it got there and out again, so a
    // while without it will do; hideOverview() asks it out again should it come back later.
    bool active = false;
    // Not seeing the overview within the 20 seconds is no failure in itself, so this message is
    // dropped; the check after it decides.
    QString ignored;
    if (!m_shell.waitUntilReady([&] { return overviewActive(&active) && active; }, 20s, &ignored)
        && !(overviewActive(&active) && !active)) {
        *error = QStringLiteral("the shell answers nothing about its overview");
        return false;
    }
    // Counts the polls of the second phase. With % 25 the request goes out on the 1st, 26th, 51st
    // and so on, while the state is read on all of them.
    int round = 0;
    return m_shell.waitUntilReady(
        [&] {
            // Success comes from reading the property, not from having sent the request: a round
            // that asks returns false and a later one confirms.
            if (overviewActive(&active) && !active)
                return true;
            // Asked again now and then, should a request come too early.
            if (round++ % 25 == 0)
                gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                       QStringLiteral("org.gnome.Shell"), QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"),
                       QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                       QStringLiteral("org.gnome.Shell"), QStringLiteral("OverviewActive"), QStringLiteral("<false>")});
            return false;
        },
        startDeadline, error);
}

// Meant to be polled, as stopSharing() does. When the overview is showing, it asks it away and
// still returns false; true means that it was already gone at this call. No answer is false too.
bool HeadlessGnomeShell::hideOverview()
{
    bool active = false;
    if (!overviewActive(&active))
        return false;
    if (active)
        gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.gnome.Shell"),
               QStringLiteral("--object-path"), QStringLiteral("/org/gnome/Shell"), QStringLiteral("--method"),
               QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("org.gnome.Shell"),
               QStringLiteral("OverviewActive"), QStringLiteral("<false>")});
    return !active;
}

bool HeadlessGnomeShell::startMediaKeys(QString* error)
{
    // A copy, so that the GTK backend is forced for this program alone. With XWayland up DISPLAY
    // is set as well, and the variable keeps GTK on Wayland.
    QStringList environment = m_environment;
    environment << QStringLiteral("GDK_BACKEND=wayland");
    if (!m_mediaKeys.start(QStringLiteral("/usr/libexec/gsd-media-keys"), {}, environment,
                           folder() + QStringLiteral("/gsd-media-keys.log"), error))
        return false;
    return m_mediaKeys.waitUntilReady([&] { return ownsName(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys")); },
                                      startDeadline, error);
}

// Can be called again: a window that is running is kept, and only the wait for its focus is
// repeated.
bool HeadlessGnomeShell::openWindow(QString* error)
{
    if (!m_window.isRunning()) {
        QStringList environment = m_environment;
        environment << QStringLiteral("QT_QPA_PLATFORM=wayland");
        if (!m_window.start(WaylandTestWindow::program(), {}, environment,
                            folder() + QStringLiteral("/window.log"), error))
            return false;
        // Registered before the wait, so that a window which does not get the focus is watched
        // too.
        if (const pid_t pid = m_window.pid(); pid > 0 && m_watchdog)
            m_watchdog->watch(pid);
    }
    // Looks at the whole log, so a "focus in" from earlier satisfies it. To wait for the focus
    // coming back, count the lines with waitForWindowLine().
    if (!m_window.waitUntilReady([&] { return windowLines().contains(QStringLiteral("focus in")); }, startDeadline, error)) {
        *error += QStringLiteral(": ") + m_window.logTail();
        return false;
    }
    return true;
}

// Nothing is cached: the log file is gone through again at each call, so counts taken before and
// after an action can be compared.
QStringList HeadlessGnomeShell::windowLines() const
{
    return WaylandTestWindow::events(m_window.logFile());
}

// The count is a total over the window's log, not a number of new lines: to await a second "focus
// in", pass 2. The lines are looked at before the clock, so a deadline of zero still checks once.
// Qt events are not processed meanwhile; spinUntil() is for waits that need them.
bool HeadlessGnomeShell::waitForWindowLine(const QString& line, int count, std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (windowLines().count(line) >= count)
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Returns the path of a small program that notes how it was called, or an empty string with *error
// set.
QString HeadlessGnomeShell::writeRecorder(QString* error)
{
    // The name holds an apostrophe and spaces, so a command line made from this path works only if
    // it is quoted properly.
    m_recorderFolder = folder() + QStringLiteral("/it's a recorder");
    const QString program = m_recorderFolder + QStringLiteral("/record");
    // The script appends its arguments, joined by spaces, as one line to "recorded" beside itself:
    // called with a and "b c", it adds "a b c". The mode is set after writing because a new file
    // is not executable. A second call rewrites the script and keeps the lines recorded so far.
    const bool written = makePrivateFolder(m_recorderFolder)
        && writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/recorded\"\n")
        && QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!written) {
        *error = QStringLiteral("cannot write the recorder at ") + program;
        return {};
    }
    return program;
}

// Empty as long as the recorder has not run. A run without arguments adds an empty line, which
// linesOf() leaves out.
QStringList HeadlessGnomeShell::recordedLines() const
{
    return linesOf(m_recorderFolder + QStringLiteral("/recorded"));
}

// Opens the connection on first use and keeps it for later calls until stop(). The address comes
// from this process's environment, so start() must have set it. The connection is separate from
// Qt's shared session bus, which may have been opened earlier for another address.
bool HeadlessGnomeShell::connectBus(QString* error)
{
    if (!m_bus) {
        m_bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                              QStringLiteral("sovri-gnome-remote-keyboard"));
    }
    if (!m_bus->isConnected()) {
        *error = QStringLiteral("no session bus: ") + m_bus->lastError().message();
        return false;
    }
    return true;
}

// Creates and starts a Mutter session for input, unless one is held already.
bool HeadlessGnomeShell::openKeyboard(QString* error)
{
    if (!m_remoteSession.isEmpty())
        return true;
    if (!connectBus(error))
        return false;
    const QDBusMessage created = m_bus->call(
        QDBusMessage::createMethodCall(remoteDesktopService, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                       remoteDesktopService, QStringLiteral("CreateSession")),
        QDBus::Block, 30000);
    // A reply without arguments is refused as well, since the path is taken from the first one.
    if (created.type() != QDBusMessage::ReplyMessage || created.arguments().isEmpty()) {
        *error = QStringLiteral("RemoteDesktop.CreateSession: ") + created.errorMessage();
        return false;
    }
    const QString path = created.arguments().constFirst().value<QDBusObjectPath>().path();
    const QDBusMessage started = m_bus->call(
        QDBusMessage::createMethodCall(remoteDesktopService, path, remoteDesktopService + QStringLiteral(".Session"),
                                       QStringLiteral("Start")),
        QDBus::Block, 30000);
    if (started.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("RemoteDesktop.Session.Start: ") + started.errorMessage();
        return false;
    }
    // Stored after Start has succeeded, so a failure before this leaves it empty and the next call
    // begins anew. It must be set before the Shift below, because sessionCall() sends to this
    // path. That Shift does not go through remoteCall(), which would come back here on failure.
    m_remoteSession = path;
    // The first key of a new device is lost.
    return sessionCall(QStringLiteral("NotifyKeyboardKeysym"), {shiftL, true}, error)
        && sessionCall(QStringLiteral("NotifyKeyboardKeysym"), {shiftL, false}, error);
}

// The name is the one the program takes on the session bus; owning it is the sign that the program
// is ready.
bool HeadlessGnomeShell::startPortalPart(ChildProcess& part, const QString& program, const QString& name,
                                         const QString& log, QString* error)
{
    // Lets startPortal() be called again without starting a second copy.
    if (part.isRunning())
        return true;
    // Started here rather than activated, so that they get this environment (the session's
    // display, desktop and folders) without the bus's activation environment, and their output
    // is kept. The backend is a GTK 4 program: no accessibility bus here.
    QStringList environment = m_environment;
    // The debug messages go into the part's log, which the failure texts quote.
    environment << QStringLiteral("GDK_BACKEND=wayland") << QStringLiteral("GTK_A11Y=none")
                << QStringLiteral("G_MESSAGES_DEBUG=all");
    if (!part.start(program, {}, environment, folder() + u'/' + log, error))
        return false;
    if (const pid_t pid = part.pid(); pid > 0 && m_watchdog)
        m_watchdog->watch(pid);
    if (!part.waitUntilReady([&] { return ownsName(name); }, startDeadline, error)) {
        *error += QStringLiteral(": ") + part.logTail();
        return false;
    }
    return true;
}

bool HeadlessGnomeShell::startPortal(QString* error)
{
    // The dialog reads its switch's state, which follows the switch only at the end of its
    // animation: a Share pressed sooner than a person would shares no keyboard. No animations.
    QString output;
    // Goes through the private session bus to its dconf service, so the setting lands in
    // dconfDatabase(), not in the user's own settings. It is made before the backend starts.
    if (ChildProcess::run(QStringLiteral("gsettings"),
                          {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                           QStringLiteral("enable-animations"), QStringLiteral("false")},
                          10s, &output, m_environment)
        != 0) {
        *error = QStringLiteral("gsettings: ") + output;
        return false;
    }
    // The portal reads its backends' interfaces once, at its start: the backend comes first.
    return startPortalPart(m_portalBackend, QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome"),
                           QStringLiteral("org.freedesktop.impl.portal.desktop.gnome"), QStringLiteral("portal-gnome.log"),
                           error)
        && startPortalPart(m_portal, QStringLiteral("/usr/libexec/xdg-desktop-portal"),
                           QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("portal.log"), error);
}

// Lists the input sessions Mutter holds for others, such as one a portal dialog has granted. An
// empty list can mean none or a failure; *error is written in the second case, so a caller has to
// clear it beforehand to tell them apart.
QStringList HeadlessGnomeShell::remoteSessions(QString* error)
{
    if (!connectBus(error))
        return {};
    const QString parent = QStringLiteral("/org/gnome/Mutter/RemoteDesktop/Session");
    const QDBusMessage reply = m_bus->call(
        QDBusMessage::createMethodCall(remoteDesktopService, parent, QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")),
        QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        *error = QStringLiteral("Introspect of mutter's sessions: ") + reply.errorMessage();
        return {};
    }
    QStringList sessions;
    // Introspection names the child objects: <node name="u1"> becomes the parent's path followed
    // by "/u1". The outermost node has to carry no name to stay out of the list.
    static const QRegularExpression node(QStringLiteral("<node name=\"([^\"]+)\""));
    for (const QRegularExpressionMatch& match : node.globalMatch(reply.arguments().constFirst().toString())) {
        const QString path = parent + u'/' + match.captured(1);
        // The keyboard opened by openKeyboard() is a session under the same parent and would
        // otherwise be counted.
        if (path != m_remoteSession)
            sessions << path;
    }
    return sessions;
}

// Waits while Qt events are processed, so that replies and signals meant for this process arrive
// and can change the condition. The condition is tested first: if it holds already, no event is
// processed.
bool HeadlessGnomeShell::spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // processEvents() returns at once when nothing is pending, so without this pause the loop
        // would keep a processor busy.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Recognises the dialog by the test window losing the focus. The caller counts the "focus out"
// lines before asking for the dialog: with 1 counted then, the second such line means that the
// dialog is there.
bool HeadlessGnomeShell::answerPortalDialog(bool share, qsizetype focusOutsBefore, const std::function<bool()>& answered,
                                            std::chrono::milliseconds deadline, QString* error)
{
    const QString focusOut = QStringLiteral("focus out");
    return answerPortalDialog(
        share, [&] { return windowLines().count(focusOut) > focusOutsBefore; }, answered, deadline, error);
}

// The deadline applies to each of the two waits, for the dialog and for its answer, so the whole
// may take about twice as long.
bool HeadlessGnomeShell::answerPortalDialog(bool share, const std::function<bool()>& dialogFocused,
                                            const std::function<bool()>& answered, std::chrono::milliseconds deadline,
                                            QString* error)
{
    constexpr quint32 space = 0x20, letterS = 0x73, escape = 0xff1b;
    // Keys go to whatever has the focus: sent before the dialog has it, they would land in the
    // test window.
    if (!spinUntil(dialogFocused, deadline)) {
        *error = QStringLiteral("no dialog took the focus") + logs();
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!answered()) {
        if (std::chrono::steady_clock::now() >= end) {
            *error = QStringLiteral("the dialog took no answer") + logs();
            return false;
        }
        // chord() returns after its keys are released, so Space is complete before Alt+S begins.
        // Declining takes Escape alone.
        const bool sent = share ? chord({space}, error) && chord({altL, letterS}, error) : chord({escape}, error);
        if (!sent)
            return false;
        // Gives the dialog 1.5 seconds, with events processed, before the loop sends the keys
        // again.
        if (spinUntil(answered, 1500ms))
            break;
    }
    return true;
}

bool HeadlessGnomeShell::stopSharing(QString* error)
{
    // The pointer goes to the top right corner, where it stops, then onto the indicator's stop
    // button: on a 1280x720 monitor the indicator sits beside the system menu.
    constexpr int leftOfCorner = 75, belowCorner = 15, leftButton = 0x110;
    // Moves are relative, so the corner gives a known start: about (1280, 0), then 75 left and 15
    // down to (1205, 15). The last move counts on the pointer still being there: 640 - 1280 + 75 =
    // -565 and 360 - 15 = 345 lead to (640, 360), the middle. The steps are chained since each
    // needs the one before it.
    return remoteCall(QStringLiteral("NotifyPointerMotionRelative"), {100000.0, -100000.0}, error)
        && remoteCall(QStringLiteral("NotifyPointerMotionRelative"), {double(-leftOfCorner), double(belowCorner)}, error)
        && remoteCall(QStringLiteral("NotifyPointerButton"), {leftButton, true}, error)
        && releaseButton(leftButton)
        // Without a keyboard device the seat has no keyboard and the window no focus: a new one.
        && openKeyboard(error)
        // The shell shows its overview once the devices have gone: asked away.
        && m_shell.waitUntilReady([&] { return hideOverview(); }, startDeadline, error)
        // and the window is given the focus back by a click in it, at the monitor's middle.
        && remoteCall(QStringLiteral("NotifyPointerMotionRelative"), {double(640 - 1280 + leftOfCorner), double(360 - belowCorner)},
                      error)
        && remoteCall(QStringLiteral("NotifyPointerButton"), {leftButton, true}, error)
        && remoteCall(QStringLiteral("NotifyPointerButton"), {leftButton, false}, error);
}

// Releases the button and waits for the session to end. It uses sessionCall() because remoteCall()
// would open a new session on failure and so hide the end awaited here.
bool HeadlessGnomeShell::releaseButton(int button)
{
    // The press may have ended the session already, with its pressed button; else it ends soon.
    QString ignored;
    sessionCall(QStringLiteral("NotifyPointerButton"), {button, false}, &ignored);
    // A motion of zero leaves the pointer where it is and serves as a probe: once it fails, the
    // session is taken to be gone.
    const bool gone = m_shell.waitUntilReady(
        [&] { return !sessionCall(QStringLiteral("NotifyPointerMotionRelative"), {0.0, 0.0}, &ignored); }, startDeadline,
        &ignored);
    // Cleared whatever the wait gave, as openKeyboard() returns early while a path is set and
    // would open no new device.
    m_remoteSession.clear();
    return gone;
}

// Needs a connected m_bus and a session path; openKeyboard() provides both. Blocks for up to 30
// seconds, and *error is written on failure only.
bool HeadlessGnomeShell::sessionCall(const QString& method, const QVariantList& arguments, QString* error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(remoteDesktopService, m_remoteSession,
                                                       remoteDesktopService + QStringLiteral(".Session"), method);
    // The D-Bus signature follows from the types inside the variants, so callers have to pass
    // exactly what the method takes: quint32 for a keysym, double for a motion, int for a button.
    // A plain 0 in place of 0.0 would change the signature.
    call.setArguments(arguments);
    const QDBusMessage reply = m_bus->call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    *error = method + QStringLiteral(": ") + reply.errorMessage();
    return false;
}

// Opens the session if there is none, and tries a failed call once more through a new one. Any
// failed reply is treated as an ended session; if the second try fails too, *error holds its
// reason.
bool HeadlessGnomeShell::remoteCall(const QString& method, const QVariantList& arguments, QString* error)
{
    if (m_remoteSession.isEmpty() && !openKeyboard(error))
        return false;
    if (sessionCall(method, arguments, error))
        return true;
    // Stopped by the shell (stopSharing()): once more through a new one.
    m_remoteSession.clear();
    return openKeyboard(error) && sessionCall(method, arguments, error);
}

bool HeadlessGnomeShell::keysym(quint32 keysym, bool pressed, QString* error)
{
    return remoteCall(QStringLiteral("NotifyKeyboardKeysym"), {keysym, pressed}, error);
}

// Presses in the given order and releases in reverse, as fingers do: {altL, letterS} gives Alt
// down, S down, S up, Alt up, so the modifier is held for the whole of the letter.
bool HeadlessGnomeShell::chord(const QList<quint32>& keysyms, QString* error)
{
    for (const quint32 sym : keysyms) {
        if (!keysym(sym, true, error))
            return false;
    }
    for (auto sym = keysyms.crbegin(); sym != keysyms.crend(); ++sym) {
        if (!keysym(*sym, false, error))
            return false;
    }
    return true;
}

// Uses the character code as keysym, which X defines to be the same for printable Latin-1: 'a' is
// 0x61 in both. Characters beyond that range have other keysyms. An empty string sends nothing and
// succeeds.
bool HeadlessGnomeShell::type(const QString& lowercaseLetters, QString* error)
{
    for (const QChar letter : lowercaseLetters) {
        if (!chord({quint32(letter.unicode())}, error))
            return false;
    }
    return true;
}

// Begins with a line break when there is something to show, so it can be appended to a message.
// The test window is not among the parts; openWindow() quotes its log itself.
QString HeadlessGnomeShell::logs() const
{
    QString result;
    for (const auto& [name, process] : {std::pair{"session bus", &m_sessionBus}, std::pair{"system bus", &m_systemBus},
                                        std::pair{"gnome-shell", &m_shell}, std::pair{"gsd-media-keys", &m_mediaKeys},
                                        std::pair{"xdg-desktop-portal-gnome", &m_portalBackend},
                                        std::pair{"xdg-desktop-portal", &m_portal},
                                        std::pair{"at-spi-bus-launcher", &m_accessibilityBus}}) {
        // A part without a log file is left out. Name and output are filled in by one arg() call,
        // so a "%1" in the output stays as it is.
        if (!process->logFile().isEmpty())
            result += QStringLiteral("\n--- output of %1 ---\n%2").arg(QLatin1String(name), process->logTail(4000));
    }
    return result;
}

void HeadlessGnomeShell::stop()
{
    // Dropped while the bus still runs. The remote session was opened through this connection, so
    // its path is forgotten with it.
    if (m_bus) {
        QDBusConnection::disconnectFromBus(m_bus->name());
        m_bus.reset();
        m_remoteSession.clear();
    }
    // GLib's shared session connection (dconf's, in this process) raises SIGTERM when its bus goes.
    if (m_sessionBus.isRunning()) {
        // Gives the shared connection with a reference of its own, hence the unref. This has to
        // happen before the loop below ends the bus.
        if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(connection, FALSE);
            g_object_unref(connection);
        }
    }
    // Kept for the X locks at the end, which are looked at after the shell has been stopped.
    const pid_t shell = m_shell.pid();
    // Clients first, the buses they talk to last.
    for (ChildProcess* part : {&m_window, &m_portal, &m_portalBackend, &m_mediaKeys, &m_shell, &m_accessibilityBus,
                               &m_systemBus, &m_sessionBus}) {
        // Read before stopping and forgotten after, so the watchdog covers the process for as long
        // as it may still run.
        const pid_t pid = part->pid();
        part->stop(std::chrono::seconds(10));
        if (m_watchdog && pid > 0)
            m_watchdog->forget(pid);
    }
    m_watchdog.reset();
    // Comes after the processes that write into the folder. The logs go with it, so whoever wants
    // logs() has to ask before stop().
    m_folder.reset();
    // Mutter ended by a signal leaves its displays' locks (holding its pid) and sockets behind.
    if (m_options.xwayland && shell > 0) {
        const QDir folder(QStringLiteral("/tmp"));
        // The names begin with a dot, so they are listed only with QDir::Hidden.
        for (const QString& lock : folder.entryList({QStringLiteral(".X*-lock")}, QDir::Files | QDir::Hidden)) {
            QFile file(folder.filePath(lock));
            // The pid is padded with blanks and followed by a line break in the file, hence
            // trimmed(). Comparing it leaves the locks of other X servers alone.
            if (!file.open(QIODevice::ReadOnly) || file.readAll().trimmed() != QByteArray::number(shell))
                continue;
            // Cuts the display number out of the name: ".X12-lock" has 9 characters, so 9 - 7 = 2
            // of them are taken from position 2, "12", and the socket is X12.
            QFile::remove(QStringLiteral("/tmp/.X11-unix/X") + lock.mid(2, lock.size() - 7));
            file.remove();
        }
    }
}

}  // namespace sovri
