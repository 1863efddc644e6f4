#include "HeadlessDesktop.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

#include <signal.h>

namespace sovri {

namespace {

HeadlessDesktop* g_current = nullptr;

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// A session bus that activates nothing: no service folders. The bus insists on a <listen>
// element even though --address replaces it.
const char busWithoutActivation[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:tmpdir=/tmp</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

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

    m_environment.clear();
    if (m_options.x11 || m_options.dbus || m_options.atspi) {
        const QString runtime = m_folder->path() + QStringLiteral("/runtime");
        if (!makePrivateFolder(runtime))
            m_failures << QStringLiteral("cannot create %1").arg(runtime);
        exportEnvironment({QStringLiteral("XDG_RUNTIME_DIR=") + runtime, QStringLiteral("GSETTINGS_BACKEND=memory")});
    }
    // Each part after the one it needs; a part whose base failed is reported as well.
    const struct {
        bool asked;
        const char* name;
        bool (HeadlessDesktop::*start)(QString*);
    } parts[] = {
        {m_options.pulseAudio, "PulseAudio", &HeadlessDesktop::startPulseAudio},
        {m_options.x11 || m_options.windowManager, "X11 (Xvfb)", &HeadlessDesktop::startX11},
        {m_options.windowManager, "the window manager", &HeadlessDesktop::startWindowManager},
        {m_options.dbus || m_options.atspi, "the D-Bus session bus", &HeadlessDesktop::startSessionBus},
        {m_options.atspi, "the AT-SPI bus", &HeadlessDesktop::startAccessibilityBus},
    };
    for (const auto& part : parts) {
        if (!part.asked)
            continue;
        QString error;
        if (!(this->*part.start)(&error))
            m_failures << QStringLiteral("%1 did not start: %2").arg(QLatin1String(part.name), error);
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
        std::chrono::seconds(10), error);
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
    // A free display number; another test program may take the same one at the same moment, so a
    // server that exits at once (its lock taken) makes us try the next.
    for (int display = 70, attempts = 0; display < 200 && attempts < 5; ++display) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            continue;
        ++attempts;
        const QString name = QStringLiteral(":%1").arg(display);
        const QStringList arguments = {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                       QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        if (!m_xvfb.start(QStringLiteral("Xvfb"), arguments, m_environment,
                          m_folder->path() + QStringLiteral("/xvfb.log"), error))
            return false;
        // The socket alone may be another program's server that won the same number: ours is the
        // one whose lock file holds our child's pid.
        const QString lock = QStringLiteral("/tmp/.X%1-lock").arg(display);
        const auto ours = [&] {
            QFile file(lock);
            return QFile::exists(socket) && file.open(QIODevice::ReadOnly)
                && file.readAll().trimmed().toLongLong() == qint64(m_xvfb.pid());
        };
        if (m_xvfb.waitUntilReady(ours, std::chrono::seconds(10), error)) {
            m_display = name;
            exportEnvironment({QStringLiteral("DISPLAY=") + name, QStringLiteral("QT_QPA_PLATFORM=xcb"),
                               QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1")});
            return true;
        }
        m_xvfb.stop();
    }
    if (error->isEmpty())
        *error = QStringLiteral("no free display");
    return false;
}

bool HeadlessDesktop::startWindowManager(QString* error)
{
    if (m_display.isEmpty()) {
        *error = QStringLiteral("no display");
        return false;
    }
    const QStringList environment = m_environment + QStringList {QStringLiteral("HOME=") + m_folder->path()};
    if (!m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment,
                               m_folder->path() + QStringLiteral("/openbox.log"), error))
        return false;
    // Managing once it has put up its EWMH check window.
    return m_windowManager.waitUntilReady(
        [&] {
            QString output;
            return ChildProcess::run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                                     std::chrono::seconds(2), &output, m_environment)
                    == 0
                && output.contains(QStringLiteral("window id"));
        },
        std::chrono::seconds(10), error);
}

bool HeadlessDesktop::startSessionBus(QString* error)
{
    const QString socket = m_folder->path() + QStringLiteral("/bus");
    const QString address = QStringLiteral("unix:path=") + socket;
    QStringList arguments = {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                             QStringLiteral("--address=") + address};
    if (!m_options.busActivation) {
        const QString configuration = m_folder->path() + QStringLiteral("/bus.conf");
        if (!writeFile(configuration, busWithoutActivation)) {
            *error = QStringLiteral("cannot write the bus configuration");
            return false;
        }
        arguments.first() = QStringLiteral("--config-file=") + configuration;
    }
    if (!m_sessionBus.start(QStringLiteral("dbus-daemon"), arguments, m_environment,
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
        std::chrono::seconds(10), error);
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
    if (!m_accessibilityBus.start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")},
                                  m_environment, m_folder->path() + QStringLiteral("/at-spi.log"), error))
        return false;
    auto send = [&](const QStringList& arguments) {
        return ChildProcess::run(QStringLiteral("dbus-send"),
                                 QStringList {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                              QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus")}
                                     + arguments,
                                 std::chrono::seconds(2), nullptr, m_environment)
            == 0;
    };
    if (!m_accessibilityBus.waitUntilReady([&] { return send({QStringLiteral("org.a11y.Bus.GetAddress")}); },
                                           std::chrono::seconds(10), error))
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
    if (m_pulseAudio.isRunning()) {
        if (g_current == this)
            qunsetenv("PULSE_SERVER");
        m_pulseAudio.stop();
    }
    // Clients first, the servers they talk to last.
    m_accessibilityBus.stop();
    m_windowManager.stop();
    m_sessionBus.stop();
    m_xvfb.stop();
    m_folder.reset();
    if (g_current == this)
        g_current = nullptr;
}

}  // namespace sovri
