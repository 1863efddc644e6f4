/*
 * Runs one sway compositor in a temporary folder and talks to it through the swaymsg program.
 * start() has to succeed first: it makes the folder, the configuration file and the socket paths
 * that the other calls work with. Questions about focus and configuration are answered from sway's
 * JSON. The test window answers through its log file, which windowEvents() reads and
 * waitForWindowEvent() polls. stop() ends both processes, and the folder goes with the object.
 */
#include "HeadlessSway.h"

#include "WaylandTestWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <unistd.h>

namespace sovri {

namespace {

using namespace std::chrono_literals;

// sway and Qt start slowly while other programs load the machine.
constexpr auto swayStartDeadline = 30s;

// The user's lines are written after these, so a later "xwayland enable" can override the line
// here. The 1280x720 size has to match the extents SwayVirtualInput::click() sends.
const char* const swayBaseConfig = R"(# written by the sovri test harness
output HEADLESS-1 resolution 1280x720 position 0 0
xwayland disable
default_border none
focus_on_window_activation focus
)";

// Searches the tree depth first. A focused node without a pid gives -1, which the caller takes as
// "not here" and goes on to the siblings.
qint64 focusedPidUnder(const QJsonObject& node)
{
    if (node.value(QLatin1String("focused")).toBool())
        return node.value(QLatin1String("pid")).toInteger(-1);
    // sway keeps floating windows in an array of their own; without it a focused floating window
    // would not be found.
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray()) {
            if (const qint64 pid = focusedPidUnder(child.toObject()); pid >= 0)
                return pid;
        }
    }
    return -1;
}

}  // namespace

// The processes end before the members are destroyed. m_folder is declared first and so destroyed
// last, after the programs that use its files.
HeadlessSway::~HeadlessSway()
{
    stop();
}

// QSaveFile renames the finished file into place on commit(), so sway reads either the old or the
// new configuration. A failed write() makes commit() return false, which is why the writes are not
// checked one by one.
bool HeadlessSway::writeConfig(const QString& userConfig)
{
    QSaveFile file(m_configPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(swayBaseConfig);
    file.write(userConfig.toUtf8());
    // Ends the last user line when the caller gave none.
    file.write("\n");
    return file.commit();
}

bool HeadlessSway::start(const QString& userConfig, QString* error)
{
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sovri-sway-XXXXXX"));
    if (!m_folder->isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString runtime = m_folder->filePath(QStringLiteral("runtime"));
    // A runtime folder must be accessible to its owner alone; the mode is set explicitly because
    // mkpath() follows the umask.
    if (!QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        *error = QStringLiteral("the runtime folder cannot be made");
        return false;
    }
    m_configPath = m_folder->filePath(QStringLiteral("config"));
    if (!writeConfig(userConfig)) {
        *error = QStringLiteral("the configuration cannot be written");
        return false;
    }
    // One watchdog serves later starts of the same object too.
    if (!m_watchdog)
        m_watchdog = std::make_unique<SessionWatchdog>();
    // sway binds its IPC socket where SWAYSOCK points when nothing is there: a previous sway's
    // path, in a folder since removed.
    qunsetenv("SWAYSOCK");

    QString program = QStringLiteral("sway");
    QStringList arguments{QStringLiteral("-c"), m_configPath};
    // As root the command becomes "unshare --user --map-user=1000 --map-group=1000 sway -c
    // <config>", so the old program name has to enter the arguments before it is replaced.
    if (::geteuid() == 0) {
        // sway refuses to run as root; in a user namespace it is user 1000 and its files are ours.
        arguments = QStringList{QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                                QStringLiteral("--map-group=1000"), program}
            + arguments;
        program = QStringLiteral("unshare");
    }
    // The pixman renderer draws in software and needs no GPU, and wlroots would otherwise refuse
    // to start without input devices.
    const QStringList environment{
        QStringLiteral("WLR_BACKENDS=headless"),  QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1"),
        QStringLiteral("WLR_RENDERER=pixman"),    QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
        QStringLiteral("WAYLAND_DISPLAY="),       QStringLiteral("DISPLAY="),
        QStringLiteral("HOME=") + m_folder->path(),
    };
    if (!m_sway.start(program, arguments, environment, m_folder->filePath(QStringLiteral("sway.log")), error))
        return false;
    m_watchdog->watch(m_sway.pid());

    const QDir folder(runtime);
    const bool ready = m_sway.waitUntilReady(
        [&] {
            // QDir counts sockets as system files, so they are listed only with this filter.
            const QStringList sockets = folder.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            const QStringList displays = folder.entryList({QStringLiteral("wayland-*")}, QDir::System);
            QString display;
            // A display socket such as wayland-1 has a wayland-1.lock beside it, which is no
            // display.
            for (const QString& name : displays) {
                if (!name.endsWith(QLatin1String(".lock")))
                    display = name;
            }
            if (sockets.isEmpty() || display.isEmpty())
                return false;
            // The socket files exist before sway answers on them, so readiness means that
            // get_version succeeded.
            m_socketPath = folder.filePath(sockets.first());
            m_waylandDisplay = display;
            return ChildProcess::run(QStringLiteral("swaymsg"),
                                     {QStringLiteral("-s"), m_socketPath, QStringLiteral("-t"), QStringLiteral("get_version")},
                                     5s)
                == 0;
        },
        swayStartDeadline, error);
    if (!ready) {
        *error += QStringLiteral("\n") + m_sway.logTail();
        return false;
    }
    // Set only once sway is ready: after a failed start these display variables still have their
    // earlier values. startWindow() reads XDG_RUNTIME_DIR back from here.
    qputenv("SWAYSOCK", m_socketPath.toLocal8Bit());
    qputenv("WAYLAND_DISPLAY", m_waylandDisplay.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    return true;
}

// The window goes first, as it is a client of sway. The watchdog forgets the pid before sway ends,
// since the system may give a freed pid to another process.
void HeadlessSway::stop()
{
    m_window.stop();
    if (m_sway.pid() > 0 && m_watchdog)
        m_watchdog->forget(m_sway.pid());
    m_sway.stop();
}

bool HeadlessSway::isRunning()
{
    return m_sway.isRunning();
}

int HeadlessSway::swaymsg(const QStringList& arguments, QString* output) const
{
    return ChildProcess::run(QStringLiteral("swaymsg"), QStringList{QStringLiteral("-s"), m_socketPath} + arguments, 10s,
                             output);
}

// -r asks for raw JSON. A failed query gives -1, the same as no focus.
qint64 HeadlessSway::focusedPid() const
{
    QString output;
    if (swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, &output) != 0)
        return -1;
    return focusedPidUnder(QJsonDocument::fromJson(output.toUtf8()).object());
}

QString HeadlessSway::loadedConfig() const
{
    QString output;
    if (swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_config")}, &output) != 0)
        return {};
    return QJsonDocument::fromJson(output.toUtf8()).object().value(QLatin1String("config")).toString();
}

// When the file cannot be written, sway is not asked to reload.
bool HeadlessSway::reload(const QString& userConfig)
{
    return writeConfig(userConfig) && swaymsg({QStringLiteral("reload")}) == 0;
}

QString HeadlessSway::xwaylandDisplay(QString* error) const
{
    // sway sets DISPLAY for its own children only: one of them writes it down, whole (renamed
    // into place), into our folder.
    const QString file = m_folder->filePath(QStringLiteral("xwayland-display"));
    // Quotes a path for the shell: a'b becomes 'a'\''b'.
    const auto quoted = [](QString path) {
        return QLatin1Char('\'') + path.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    };
    // An answer left by an earlier call would otherwise be read as the new one.
    QFile::remove(file);
    const QString command = QStringLiteral("printf %s \"$DISPLAY\" > ") + quoted(file + QStringLiteral(".part"))
        + QStringLiteral(" && mv ") + quoted(file + QStringLiteral(".part")) + QLatin1Char(' ') + quoted(file);
    if (swaymsg({QStringLiteral("exec"), command}) != 0) {
        *error = QStringLiteral("sway did not run a command");
        return {};
    }
    const auto until = std::chrono::steady_clock::now() + swayStartDeadline;
    while (std::chrono::steady_clock::now() < until) {
        QFile written(file);
        if (written.open(QIODevice::ReadOnly)) {
            // The file arrives whole, so an empty one is a final answer and there is no point in
            // waiting longer.
            const QString display = QString::fromLocal8Bit(written.readAll()).trimmed();
            if (display.isEmpty())
                *error = QStringLiteral("sway has no XWayland (is \"xwayland enable\" configured, Xwayland installed?)");
            return display;
        }
        QThread::msleep(10);
    }
    *error = QStringLiteral("the command sway ran did not say its DISPLAY");
    return {};
}

bool HeadlessSway::startWindow(QString* error)
{
    const QStringList environment{
        QStringLiteral("QT_QPA_PLATFORM=wayland"),
        QStringLiteral("WAYLAND_DISPLAY=") + m_waylandDisplay,
        QStringLiteral("XDG_RUNTIME_DIR=") + qEnvironmentVariable("XDG_RUNTIME_DIR"),
        QStringLiteral("QT_WAYLAND_DISABLE_WINDOWDECORATION=1"),
    };
    if (!m_window.start(WaylandTestWindow::program(), {}, environment,
                        m_folder->filePath(QStringLiteral("window.log")), error))
        return false;
    if (!waitForWindowEvent(QStringLiteral("focus in"), 0, swayStartDeadline)) {
        *error = QStringLiteral("the Wayland window did not get the focus:\n") + m_window.logTail();
        return false;
    }
    return true;
}

QStringList HeadlessSway::windowEvents() const
{
    return WaylandTestWindow::events(m_window.logFile());
}

bool HeadlessSway::waitForWindowEvent(const QString& line, qsizetype from, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (windowEvents().mid(from).contains(line))
            return true;
        QThread::msleep(10);
    }
    return false;
}

}  // namespace sovri
