#pragma once

// A private D-Bus session that starts no service on demand (the headless desktop's), and on it,
// when asked, a real gnome-keyring whose keyrings live in the fixture's temporary folder. It points
// HOME, the XDG folders and DBUS_SESSION_BUS_ADDRESS of this process at itself, so start the bus
// before anything in the process touches the session bus. Each start returns why it failed, or an
// empty text.

#include "HeadlessDesktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>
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
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        qunsetenv("DISPLAY");
        m_desktop.emplace(sovri::HeadlessDesktop::Options{.dbus = true, .busActivation = false});
        if (!m_desktop->start())
            return m_desktop->failure();
        // Everything the keyring writes, its sockets included, stays in the temporary folder.
        const QString runtime = m_home.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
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
        if (m_desktop)
            m_desktop->stop();
    }

private:
    // The keyring dies with the test, even when it crashes.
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
    std::optional<sovri::HeadlessDesktop> m_desktop;
    QProcess m_keyring;
};
