#include "core/storage/secrets/LinuxSecretStore.h"
#include "tests/support/Settle.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>

using namespace sovri;

// Runs the QtKeychain store against a real gnome-keyring in a private D-Bus session that the test
// starts itself, with its keyrings in a temporary folder. Skipped where no Secret Service can run.
class LinuxSecretStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_skipReason;

    QString startSecretService()
    {
        const QString busDaemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (busDaemon.isEmpty() || keyringDaemon.isEmpty())
            return QStringLiteral("dbus-daemon or gnome-keyring-daemon is not installed");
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

        // The daemons die with the test, even when it crashes.
        for (QProcess* process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(busDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(10000))
            return QStringLiteral("the private D-Bus session did not start: ") + m_bus.errorString();
        const QByteArray address = m_bus.readLine().trimmed();
        if (address.isEmpty())
            return QStringLiteral("the private D-Bus session printed no address");
        // Set before anything in this process touches the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        m_keyring.write("test-password\n");
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return QStringLiteral("cannot connect to the private D-Bus session");
        for (int i = 0; i < 100; ++i) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return QString();
            if (m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon exited: ") + QString::fromLocal8Bit(m_keyring.readAll());
            QTest::qWait(100);
        }
        return QStringLiteral("gnome-keyring-daemon never offered org.freedesktop.secrets");
    }

private slots:
    void initTestCase() { m_skipReason = startSecretService(); }

    void cleanupTestCase()
    {
        for (QProcess* process : {&m_keyring, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished();
            }
        }
    }

    void secretRoundTripsThroughTheSecretService()
    {
        if (!m_skipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service could be started: ") + m_skipReason));

        LinuxSecretStore store(QStringLiteral("app.sovri.mac.test"), QStringLiteral("api-key"));
        QCOMPARE(awaitTask(store.read()), QString());  // no item yet is no error
        awaitTask(store.write(QStringLiteral("sk-测试-1")));
        QCOMPARE(awaitTask(store.read()), QStringLiteral("sk-测试-1"));
        awaitTask(store.write(QStringLiteral("sk-2")));  // replaces

        // A second store on the same item, as after a restart, sees the secret.
        LinuxSecretStore again(QStringLiteral("app.sovri.mac.test"), QStringLiteral("api-key"));
        QCOMPARE(awaitTask(again.read()), QStringLiteral("sk-2"));

        awaitTask(store.write(QString()));  // an empty secret removes the item
        QCOMPARE(awaitTask(again.read()), QString());
        awaitTask(store.remove());  // removing nothing is no error
    }
};

QTEST_GUILESS_MAIN(LinuxSecretStoreTest)
#include "tst_linux_secret_store.moc"
