#include "HeadlessDesktop.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace sovri {

namespace {

HeadlessDesktop* g_current = nullptr;

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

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

    if (m_options.pulseAudio) {
        QString error;
        if (!startPulseAudio(&error))
            m_failures << QStringLiteral("PulseAudio did not start: ") + error;
    }
    // Added by the tests that need them; until then a test asking for them skips with this reason.
    const struct {
        bool asked;
        const char* name;
    } missing[] = {
        {m_options.x11, "X11 (Xvfb)"},
        {m_options.windowManager, "the window manager"},
        {m_options.dbus, "the D-Bus session bus"},
        {m_options.atspi, "the AT-SPI bus"},
    };
    for (const auto& part : missing) {
        if (part.asked)
            m_failures << QStringLiteral("%1 is not available in the headless desktop").arg(QLatin1String(part.name));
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

int HeadlessDesktop::pactl(const QStringList& arguments, QString* output) const
{
    return ChildProcess::run(QStringLiteral("pactl"), arguments, std::chrono::seconds(10), output,
                             {QStringLiteral("PULSE_SERVER=") + m_pulseServer});
}

void HeadlessDesktop::stop()
{
    if (m_pulseAudio.isRunning()) {
        if (g_current == this)
            qunsetenv("PULSE_SERVER");
        m_pulseAudio.stop();
    }
    m_folder.reset();
    if (g_current == this)
        g_current = nullptr;
}

}  // namespace sovri
