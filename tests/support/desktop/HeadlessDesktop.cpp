#include "HeadlessDesktop.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace sovri {

namespace {

HeadlessDesktop* g_current = nullptr;

// A loaded machine starts the servers slowly; the deadline only matters for one that never answers.
constexpr std::chrono::seconds startDeadline(30);
// And ends them slowly: one killed at the end of its grace leaves its socket behind (Xvfb's in
// /tmp/.X11-unix, seen after 2 s beside busy loops). The grace only matters for one that hangs.
constexpr std::chrono::seconds stopGrace(15);

// A part's output for a failure report: what it said before it failed is usually the reason.
QString outputOf(const char* name, const ChildProcess& process)
{
    if (process.logFile().isEmpty())
        return {};
    const QString output = process.logTail(8000);
    return QStringLiteral("\n--- output of %1 (%2) ---\n%3")
        .arg(QLatin1String(name), process.logFile(), output.isEmpty() ? QStringLiteral("(none)") : output);
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// The session bus reads only this configuration: none of the system's or the user's, so that no
// service installed on the machine (a desktop portal, the user's keyring) starts on it and takes a
// name a test serves with a twin. Its only service folder, when it has one, is the session's own.
// The bus insists on a <listen> element even though --address replaces it.
QByteArray busConfiguration(const QString& serviceFolder)
{
    QByteArray configuration =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:tmpdir=/tmp</listen>\n"
        "  <auth>EXTERNAL</auth>\n";
    if (!serviceFolder.isEmpty())
        configuration += "  <servicedir>" + serviceFolder.toHtmlEscaped().toUtf8() + "</servicedir>\n";
    configuration +=
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        // The limits of the system's session configuration, far above the built-in ones: a
        // loaded machine starts a service slowly.
        "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
        "  <limit name=\"max_message_size\">1000000000</limit>\n"
        "  <limit name=\"service_start_timeout\">120000</limit>\n"
        "  <limit name=\"auth_timeout\">240000</limit>\n"
        "  <limit name=\"max_completed_connections\">100000</limit>\n"
        "  <limit name=\"max_connections_per_user\">100000</limit>\n"
        "  <limit name=\"max_replies_per_connection\">50000</limit>\n"
        "</busconfig>\n";
    return configuration;
}

// An activation file of the session's service folder.
QByteArray serviceFile(const QString& name, const QString& program)
{
    return "[D-BUS Service]\nName=" + name.toUtf8() + "\nExec=" + program.toUtf8() + '\n';
}

const QString accessibilityBusLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

bool makePrivateFolder(const QString& path)
{
    return QDir().mkpath(path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

HeadlessDesktop::HeadlessDesktop(Options options) : m_options(options) {}

HeadlessDesktop::~HeadlessDesktop()
{
    stop();
}

HeadlessDesktop* HeadlessDesktop::current()
{
    return g_current;
}

QString HeadlessDesktop::folder() const
{
    return m_folder ? m_folder->path() : QString();
}

QString HeadlessDesktop::failure() const
{
    return m_failures.join(QStringLiteral("; "));
}

bool HeadlessDesktop::start()
{
    if (!g_current)
        g_current = this;
    m_failures.clear();
    m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/sovri-desktop-XXXXXX"));
    if (!m_folder->isValid()) {
        m_failures << QStringLiteral("cannot create the session folder");
        return false;
    }
    QFile::setPermissions(m_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!m_watchdog)
        m_watchdog = std::make_unique<SessionWatchdog>();

    m_environment.clear();
    if (m_options.x11 || m_options.dbus || m_options.atspi) {
        const QString runtime = m_folder->path() + QStringLiteral("/runtime");
        if (!makePrivateFolder(runtime))
            m_failures << QStringLiteral("cannot create %1").arg(runtime);
        exportEnvironment({QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("GSETTINGS_BACKEND=memory")});
    }
    const bool ownBus = m_options.sharedBus.isEmpty();
    if (!ownBus) {
        m_busAddress = m_options.sharedBus;
        exportEnvironment({QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + m_busAddress});
    }
    // Each part after the one it needs; a part whose base failed is reported as well.
    const struct {
        bool asked;
        const char* name;
        bool (HeadlessDesktop::*start)(QString*);
        const ChildProcess* process;
    } parts[] = {
        {m_options.pulseAudio, "PulseAudio", &HeadlessDesktop::startPulseAudio, &m_pulseAudio},
        {m_options.x11 || m_options.windowManager, "X11 (Xvfb)", &HeadlessDesktop::startX11, &m_xvfb},
        {m_options.windowManager, "the window manager", &HeadlessDesktop::startWindowManager, &m_windowManager},
        {ownBus && (m_options.dbus || m_options.atspi), "the D-Bus session bus", &HeadlessDesktop::startSessionBus, &m_sessionBus},
        {m_options.atspi, "the AT-SPI bus", &HeadlessDesktop::startAccessibilityBus, &m_accessibilityBus},
    };
    for (const auto& part : parts) {
        if (!part.asked)
            continue;
        QString error;
        const bool started = (this->*part.start)(&error);
        // Each part runs in a group of its own, which holds what it started.
        if (const pid_t pid = part.process->pid(); pid > 0)
            m_watchdog->watch(pid);
        if (started)
            continue;
        // With the output of the parts started before, which this one may have needed (openbox
        // that cannot open the display: what did Xvfb say?).
        QString report = QStringLiteral("%1 did not start: %2").arg(QLatin1String(part.name), error);
        for (const auto& other : parts) {
            if (other.asked)
                report += outputOf(other.name, *other.process);
            if (&other == &part)
                break;
        }
        m_failures << report;
    }
    return m_failures.isEmpty();
}

bool HeadlessDesktop::startPulseAudio(QString* error)
{
    const QString base = m_folder->path() + QStringLiteral("/pulse");
    const QString runtime = base + QStringLiteral("/runtime");
    const QString home = base + QStringLiteral("/home");
    if (!makePrivateFolder(runtime) || !makePrivateFolder(home)) {
        *error = QStringLiteral("cannot create %1").arg(base);
        return false;
    }
    const QString socket = base + QStringLiteral("/native");
    m_microphones = {
        {QStringLiteral("sovri_test_mic_1"), QStringLiteral("Test Microphone 1"), base + QStringLiteral("/mic1.fifo"),
         48000, 1},
        {QStringLiteral("sovri_test_mic_2"), QStringLiteral("Test Microphone 2"), base + QStringLiteral("/mic2.fifo"),
         44100, 2},
    };
    QByteArray script;
    script += "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket.toUtf8() + '\n';
    script += "load-module module-null-sink sink_name=" + sinkName().toUtf8()
        + " sink_properties=\"device.description='Test Speakers'\"\n";
    for (const Microphone& microphone : std::as_const(m_microphones)) {
        script += "load-module module-pipe-source source_name=" + microphone.sourceName.toUtf8()
            + " file=" + microphone.fifoPath.toUtf8() + " format=float32le rate="
            + QByteArray::number(microphone.sampleRate) + " channels=" + QByteArray::number(microphone.channels)
            + " source_properties=\"device.description='" + microphone.description.toUtf8() + "'\"\n";
    }
    script += "set-default-sink " + sinkName().toUtf8() + '\n';
    script += "set-default-source " + m_microphones.first().sourceName.toUtf8() + '\n';
    const QString scriptFile = base + QStringLiteral("/session.pa");
    const QString clientConfig = base + QStringLiteral("/client.conf");
    if (!writeFile(scriptFile, script) || !writeFile(clientConfig, "autospawn = no\n")) {
        *error = QStringLiteral("cannot write the server configuration");
        return false;
    }

    m_pulseServer = QStringLiteral("unix:") + socket;
    const QStringList clientEnvironment = {
        QStringLiteral("PULSE_SERVER=") + m_pulseServer,
        QStringLiteral("PULSE_COOKIE=") + base + QStringLiteral("/cookie"),
        QStringLiteral("PULSE_CLIENTCONFIG=") + clientConfig,
    };
    const QStringList serverEnvironment = {
        QStringLiteral("HOME=") + home,
        QStringLiteral("XDG_RUNTIME_DIR=") + runtime,
        QStringLiteral("XDG_CONFIG_HOME=") + home + QStringLiteral("/.config"),
        QStringLiteral("XDG_STATE_HOME=") + home + QStringLiteral("/.local/state"),
        QStringLiteral("PULSE_CLIENTCONFIG=") + clientConfig,
    };
    const QStringList arguments = {
        QStringLiteral("-n"), QStringLiteral("-F"), scriptFile, QStringLiteral("--daemonize=no"),
        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"),
        QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr"),
    };
    if (!m_pulseAudio.start(QStringLiteral("pulseaudio"), arguments, serverEnvironment,
                            base + QStringLiteral("/pulseaudio.log"), error))
        return false;
    const bool answered = m_pulseAudio.waitUntilReady(
        [&] {
            return ChildProcess::run(QStringLiteral("pactl"), {QStringLiteral("info")}, std::chrono::seconds(2),
                                     nullptr, clientEnvironment)
                == 0;
        },
        startDeadline, error);
    if (!answered) {
        m_pulseAudio.stop();
        return false;
    }
    // Only the program's own session speaks for the process.
    for (const QString& entry : g_current == this ? clientEnvironment : QStringList()) {
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toUtf8().constData(), entry.mid(equals + 1).toUtf8());
    }
    return true;
}

void HeadlessDesktop::exportEnvironment(const QStringList& entries)
{
    m_environment += entries;
    // Only the program's own session speaks for the process.
    if (g_current != this)
        return;
    for (const QString& entry : entries) {
        const qsizetype equals = entry.indexOf(u'=');
        qputenv(entry.left(equals).toUtf8().constData(), entry.mid(equals + 1).toUtf8());
    }
}

bool HeadlessDesktop::startX11(QString* error)
{
    // The server picks a free display itself and writes its number to the pipe once it accepts
    // connections: no probing of numbers that another test program may take at the same moment,
    // and no client connecting to a server that is still setting up.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        *error = QStringLiteral("cannot create a pipe");
        return false;
    }
    const QStringList arguments = {QStringLiteral("-displayfd"), QString::number(report[1]), QStringLiteral("-screen"),
                                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                   QStringLiteral("tcp")};
    const bool started = m_xvfb.start(QStringLiteral("Xvfb"), arguments, m_environment,
                                      m_folder->path() + QStringLiteral("/xvfb.log"), error, report[1]);
    close(report[1]);
    QByteArray number;
    const auto reported = [&] {
        pollfd fd{report[0], POLLIN, 0};
        char chunk[16];
        while (!number.contains('\n') && poll(&fd, 1, 0) > 0) {
            const ssize_t got = read(report[0], chunk, sizeof chunk);
            if (got <= 0)
                break;  // the server exited; the next poll of the wait says so
            number.append(chunk, got);
        }
        return number.contains('\n');
    };
    const bool ready = started && m_xvfb.waitUntilReady(reported, startDeadline, error);
    close(report[0]);
    bool isNumber = false;
    const int display = number.trimmed().toInt(&isNumber);
    if (ready && !isNumber)
        *error = QStringLiteral("reported the display \"%1\"").arg(QString::fromLatin1(number.trimmed()));
    if (!ready || !isNumber) {
        m_xvfb.stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(display);
    exportEnvironment({QStringLiteral("DISPLAY=") + m_display, QStringLiteral("QT_QPA_PLATFORM=xcb"),
                       QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
    return true;
}

bool HeadlessDesktop::startWindowManager(QString* error)
{
    if (m_display.isEmpty()) {
        *error = QStringLiteral("no display");
        return false;
    }
    const QStringList environment = m_environment + QStringList {QStringLiteral("HOME=") + m_folder->path()};
    const auto xprop = [&](const QStringList& arguments, const QString& expected) {
        QString output;
        return ChildProcess::run(QStringLiteral("xprop"), arguments, std::chrono::seconds(2), &output, m_environment) == 0
            && output.contains(expected);
    };
    // On a loaded machine openbox has exited at once, unable to open a display that Xvfb had said
    // accepts connections (while Xvfb said nothing); started again, it runs. What each attempt
    // said stays in the report.
    QStringList attempts;
    for (int attempt = 1;; ++attempt) {
        if (!m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment,
                                   m_folder->path() + QStringLiteral("/openbox.log"), error))
            return false;
        if (m_windowManager.waitUntilReady(
                [&] { return xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")}, QStringLiteral("window id")); },
                startDeadline, error))
            break;
        const bool exited = !m_windowManager.isRunning();
        attempts << QStringLiteral("attempt %1 %2: %3").arg(attempt).arg(*error, m_windowManager.logTail());
        m_windowManager.stop();
        if (!exited || attempt == 3) {
            *error = attempts.join(QStringLiteral("; "));
            return false;
        }
    }
    // openbox puts up its check window before it has finished starting, and a window mapped then
    // may stay unmapped for good (seen on a loaded machine: a test's first window never showed).
    // It manages windows once it has taken on a probe window; a probe it passed over is shown again.
    const QString probeTitle = QStringLiteral("sovri-window-manager-probe");
    const auto end = std::chrono::steady_clock::now() + startDeadline;
    for (;;) {
        ChildProcess probe;
        QString probeError;
        if (!probe.start(QStringLiteral("xmessage"), {QStringLiteral("-title"), probeTitle, probeTitle}, m_environment,
                         m_folder->path() + QStringLiteral("/probe.log"), &probeError)) {
            *error = QStringLiteral("the probe window: ") + probeError;
            return false;
        }
        const bool managed = probe.waitUntilReady(
            [&] { return xprop({QStringLiteral("-name"), probeTitle, QStringLiteral("WM_STATE")}, QStringLiteral("window state")); },
            std::chrono::seconds(5), &probeError);
        probe.stop();
        if (managed)
            return true;
        if (!m_windowManager.isRunning()) {
            *error = QStringLiteral("exited while starting");
            return false;
        }
        if (std::chrono::steady_clock::now() >= end) {
            *error = QStringLiteral("took on no probe window: ") + probeError + QStringLiteral(": ") + probe.logTail();
            return false;
        }
    }
}

QStringList HeadlessDesktop::serviceEnvironment() const
{
    // The services of the session's buses run with a home of the session's own, never the user's.
    const QString home = m_folder->path() + QStringLiteral("/services-home");
    makePrivateFolder(home);
    QStringList environment = m_environment + QStringList{QStringLiteral("HOME=") + home};
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        environment << QString::fromLatin1(name) + u'=' + home + u'/' + QString::fromLatin1(name).toLower();
    return environment;
}

bool HeadlessDesktop::startSessionBus(QString* error)
{
    const QString socket = m_folder->path() + QStringLiteral("/bus");
    const QString address = QStringLiteral("unix:path=") + socket;
    QString services;
    if (m_options.busActivation) {
        services = m_folder->path() + QStringLiteral("/services");
        const bool written = makePrivateFolder(services)
            && writeFile(services + QStringLiteral("/org.a11y.Bus.service"),
                         serviceFile(QStringLiteral("org.a11y.Bus"), accessibilityBusLauncher));
        if (!written) {
            *error = QStringLiteral("cannot write the bus's service folder");
            return false;
        }
    }
    const QString configuration = m_folder->path() + QStringLiteral("/bus.conf");
    if (!writeFile(configuration, busConfiguration(services))) {
        *error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    const QStringList arguments = {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                                   QStringLiteral("--nopidfile"), QStringLiteral("--address=") + address};
    if (!m_sessionBus.start(QStringLiteral("dbus-daemon"), arguments, serviceEnvironment(),
                            m_folder->path() + QStringLiteral("/dbus.log"), error))
        return false;
    const QStringList environment = m_environment + QStringList {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address};
    const bool answered = m_sessionBus.waitUntilReady(
        [&] {
            return QFile::exists(socket)
                && ChildProcess::run(QStringLiteral("dbus-send"),
                                     {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                      QStringLiteral("--print-reply"), QStringLiteral("/org/freedesktop/DBus"),
                                      QStringLiteral("org.freedesktop.DBus.GetId")},
                                     std::chrono::seconds(2), nullptr, environment)
                    == 0;
        },
        startDeadline, error);
    if (!answered)
        return false;
    m_busAddress = address;
    exportEnvironment({QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address});
    return true;
}

bool HeadlessDesktop::startAccessibilityBus(QString* error)
{
    if (m_busAddress.isEmpty()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    if (!m_accessibilityBus.start(accessibilityBusLauncher, {QStringLiteral("--launch-immediately")},
                                  serviceEnvironment(), m_folder->path() + QStringLiteral("/at-spi.log"), error))
        return false;
    auto send = [&](const QStringList& arguments) {
        return ChildProcess::run(QStringLiteral("dbus-send"),
                                 QStringList {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                              QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus")}
                                     + arguments,
                                 std::chrono::seconds(2), nullptr, m_environment)
            == 0;
    };
    // Asked for its address once it owns its name: a call before that made the bus start a second
    // launcher for the name.
    const auto ownsName = [&] {
        QString output;
        return ChildProcess::run(QStringLiteral("dbus-send"),
                                 {QStringLiteral("--session"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                  QStringLiteral("--print-reply"), QStringLiteral("/org/freedesktop/DBus"),
                                  QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.a11y.Bus")},
                                 std::chrono::seconds(2), &output, m_environment)
                   == 0
            && output.contains(QLatin1String("boolean true"));
    };
    if (!m_accessibilityBus.waitUntilReady(
            [&] { return ownsName() && send({QStringLiteral("org.a11y.Bus.GetAddress")}); }, startDeadline, error))
        return false;
    // The desktop's accessibility switched on, as a user does in the settings.
    if (!send({QStringLiteral("org.freedesktop.DBus.Properties.Set"), QStringLiteral("string:org.a11y.Status"),
               QStringLiteral("string:IsEnabled"), QStringLiteral("variant:boolean:true")})) {
        *error = QStringLiteral("cannot switch accessibility on");
        return false;
    }
    return true;
}

int HeadlessDesktop::pactl(const QStringList& arguments, QString* output) const
{
    return ChildProcess::run(QStringLiteral("pactl"), arguments, std::chrono::seconds(10), output,
                             {QStringLiteral("PULSE_SERVER=") + m_pulseServer});
}

bool HeadlessDesktop::suspendPulseAudio(bool suspended)
{
    // By the saved pid: the server stops answering but keeps its state and its clients.
    return m_pulseAudio.isRunning() && ::kill(m_pulseAudio.pid(), suspended ? SIGSTOP : SIGCONT) == 0;
}

void HeadlessDesktop::stop()
{
    if (m_pulseAudio.isRunning() && g_current == this)
        qunsetenv("PULSE_SERVER");
    // Clients first, the servers they talk to last.
    for (ChildProcess* part : {&m_pulseAudio, &m_accessibilityBus, &m_windowManager, &m_sessionBus, &m_xvfb}) {
        const pid_t pid = part->pid();
        part->stop(stopGrace);
        if (m_watchdog)
            m_watchdog->forget(pid);
    }
    m_watchdog.reset();
    m_folder.reset();
    if (g_current == this)
        g_current = nullptr;
}

}  // namespace sovri
