#pragma once

// A private D-Bus session that starts no service on demand, and on it, when asked, a real
// gnome-keyring whose keyrings live in the fixture's temporary folder. It points HOME, the XDG
// folders and DBUS_SESSION_BUS_ADDRESS of this process at itself, so start the bus before anything
// in the process touches the session bus. Each start returns why it failed, or an empty text.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

class PrivateSecretService {
public:
    PrivateSecretService() = default;
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;
    ~PrivateSecretService() { stop(); }

    // The fixture's temporary folder, which is HOME too.
    QString folder() const { return m_home.path(); }
    QString filePath(const QString& name) const { return m_home.filePath(name); }

    QString startBus()
    {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (busDaemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");

        // Everything the keyring writes stays in the temporary folder.
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        qunsetenv("DISPLAY");

        const QString configuration = m_home.filePath(QStringLiteral("bus.conf"));
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        file.write(QString::fromUtf8(busConfiguration).arg(runtime).toUtf8());
        file.close();
        dieWithTheTest(m_bus);
        m_bus.start(busDaemon, {QStringLiteral("--config-file=") + configuration, QStringLiteral("--nofork"),
                                QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            return QStringLiteral("the private D-Bus session did not start: ") + m_bus.errorString();
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return QStringLiteral("the private D-Bus session printed no address");
        // Set before anything in this process touches the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!QDBusConnection::sessionBus().isConnected())
            return QStringLiteral("cannot connect to the private D-Bus session");
        return QString();
    }

    // Starts gnome-keyring with the same password each time, so that a restarted keyring opens
    // what the one before it kept.
    QString startKeyring()
    {
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (keyringDaemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        dieWithTheTest(m_keyring);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        m_keyring.write("test-password\n");
        m_keyring.closeWriteChannel();

        for (int i = 0; i < 100; ++i) {
            if (keyringIsOffered())
                return QString();
            if (m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon exited: ") + QString::fromLocal8Bit(m_keyring.readAll());
            QTest::qWait(100);
        }
        return QStringLiteral("gnome-keyring-daemon never offered org.freedesktop.secrets");
    }

    // Takes the Secret Service away, as when the keyring daemon dies.
    void stopKeyring()
    {
        finish(m_keyring);
        for (int i = 0; i < 50 && keyringIsOffered(); ++i)
            QTest::qWait(100);
    }

    static bool keyringIsOffered()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }

    void stop()
    {
        finish(m_keyring);
        finish(m_bus);
    }

private:
    static constexpr char busConfiguration[] =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <type>session</type>\n"
        "  <listen>unix:dir=%1</listen>\n"
        "  <auth>EXTERNAL</auth>\n"
        "  <policy context=\"default\">\n"
        "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "    <allow eavesdrop=\"true\"/>\n"
        "    <allow own=\"*\"/>\n"
        "  </policy>\n"
        "</busconfig>\n";

    // The daemons die with the test, even when it crashes.
    static void dieWithTheTest(QProcess& process)
    {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    static void finish(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
};
