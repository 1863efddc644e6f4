#include "core/storage/repositories/FilePreferencesRepository.h"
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

namespace {

const QString kService = QStringLiteral("app.sovri.mac.test");

// A secret store whose first reads fail, as a keyring that is still starting or locked answers.
class FlakyReads final : public SecretStore {
public:
    FlakyReads(std::shared_ptr<SecretStore> inner, int failures) : m_inner(std::move(inner)), m_failures(failures) {}

    QCoro::Task<QString> read() override
    {
        if (m_failures > 0) {
            --m_failures;
            throw SecretStoreError(SecretStoreError::Kind::failed, QStringLiteral("scripted failure"));
        }
        QString secret = co_await m_inner->read();
        co_return secret;
    }
    QCoro::Task<void> write(QString secret) override { return m_inner->write(std::move(secret)); }
    QCoro::Task<void> remove() override { return m_inner->remove(); }

private:
    std::shared_ptr<SecretStore> m_inner;
    int m_failures;
};

// A session bus that starts no service on demand, so that nothing offers a Secret Service until
// the test starts one itself.
const char kBusConfiguration[] =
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

}  // namespace

// Runs the QtKeychain store, and the preferences over it, first with no Secret Service at all on a
// private D-Bus session, then against a real gnome-keyring on it, with its keyrings in a temporary
// folder. Skipped where neither can run.
class LinuxSecretStoreTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_busSkipReason;
    std::optional<QString> m_keyringSkipReason;  // absent until the keyring was asked for

    QString preferencesPath(const char* name) const { return m_home.filePath(QLatin1String(name)); }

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

        // The daemons die with the test, even when it crashes.
        for (QProcess* process : {&m_bus, &m_keyring})
            process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        const QString configuration = m_home.filePath(QStringLiteral("bus.conf"));
        QFile file(configuration);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the bus configuration");
        file.write(QString::fromUtf8(kBusConfiguration).arg(runtime).toUtf8());
        file.close();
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

    QString startSecretService()
    {
        if (!m_busSkipReason.isEmpty())
            return m_busSkipReason;
        const QString keyringDaemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (keyringDaemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(keyringDaemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                        QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted())
            return QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString();
        m_keyring.write("test-password\n");
        m_keyring.closeWriteChannel();

        QDBusConnection bus = QDBusConnection::sessionBus();
        for (int i = 0; i < 100; ++i) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
                return QString();
            if (m_keyring.state() == QProcess::NotRunning)
                return QStringLiteral("gnome-keyring-daemon exited: ") + QString::fromLocal8Bit(m_keyring.readAll());
            QTest::qWait(100);
        }
        return QStringLiteral("gnome-keyring-daemon never offered org.freedesktop.secrets");
    }

    // Starts gnome-keyring on the first call; skips the test where it cannot run.
    bool requireSecretService()
    {
        if (!m_keyringSkipReason)
            m_keyringSkipReason = startSecretService();
        if (m_keyringSkipReason->isEmpty())
            return true;
        QTest::qSkip(qPrintable(QStringLiteral("no Secret Service could be started: ") + *m_keyringSkipReason),
                     __FILE__, __LINE__);
        return false;
    }

private slots:
    void initTestCase() { m_busSkipReason = startBus(); }

    // Runs before gnome-keyring starts: the bus has no Secret Service and starts none on demand.
    void settingsAreKeptWithoutASecretService()
    {
        if (!m_busSkipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no D-Bus session could be started: ") + m_busSkipReason));
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")));

        const auto secrets = std::make_shared<LinuxSecretStore>(kService, QStringLiteral("absent-key"));
        QStringList notices;
        const auto notice = [&](const QString& text) { notices.append(text); };
        FilePreferencesRepository repository(preferencesPath("without.json"), secrets, notice);
        UserPreferences preferences = awaitTask(repository.load());
        preferences.showInDock = false;
        notices.clear();
        awaitTask(repository.save(preferences));
        QCOMPARE(notices, QStringList());

        preferences.launchAtLogin = true;
        preferences.remoteProvider.apiKey = QStringLiteral("sk-typed");
        awaitTask(repository.save(preferences));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(QStringLiteral("其他设置已保存")), qPrintable(notices.first()));

        FilePreferencesRepository restarted(preferencesPath("without.json"), secrets, notice);
        const UserPreferences loaded = awaitTask(restarted.load());
        QCOMPARE(loaded.showInDock, false);
        QCOMPARE(loaded.launchAtLogin, true);
        QVERIFY(loaded.remoteProvider.apiKey.isEmpty());
    }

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
        if (!requireSecretService())
            return;

        LinuxSecretStore store(kService, QStringLiteral("api-key"));
        QCOMPARE(awaitTask(store.read()), QString());  // no item yet is no error
        awaitTask(store.write(QStringLiteral("sk-测试-1")));
        QCOMPARE(awaitTask(store.read()), QStringLiteral("sk-测试-1"));
        awaitTask(store.write(QStringLiteral("sk-2")));  // replaces

        // A second store on the same item, as after a restart, sees the secret.
        LinuxSecretStore again(kService, QStringLiteral("api-key"));
        QCOMPARE(awaitTask(again.read()), QStringLiteral("sk-2"));

        awaitTask(store.write(QString()));  // an empty secret removes the item
        QCOMPARE(awaitTask(again.read()), QString());
        awaitTask(store.remove());  // removing nothing is no error
    }

    // One failed read at load leaves the key unknown; saving an unrelated change keeps it.
    void keyUnreadAtLoadSurvivesAnUnrelatedSave()
    {
        if (!requireSecretService())
            return;
        const QString key = QStringLiteral("preferences-key");
        LinuxSecretStore keyring(kService, key);
        awaitTask(keyring.write(QStringLiteral("sk-real")));

        QStringList notices;
        FilePreferencesRepository repository(
            preferencesPath("with.json"), std::make_shared<FlakyReads>(std::make_shared<LinuxSecretStore>(kService, key), 1),
            [&](const QString& notice) { notices.append(notice); });
        UserPreferences preferences = awaitTask(repository.load());
        QVERIFY(preferences.remoteProvider.apiKey.isEmpty());
        QCOMPARE(notices.size(), 1);
        preferences.showInDock = !preferences.showInDock;
        awaitTask(repository.save(preferences));
        QCOMPARE(awaitTask(keyring.read()), QStringLiteral("sk-real"));

        FilePreferencesRepository restarted(preferencesPath("with.json"), std::make_shared<LinuxSecretStore>(kService, key));
        const UserPreferences loaded = awaitTask(restarted.load());
        QCOMPARE(loaded.remoteProvider.apiKey, QStringLiteral("sk-real"));
        QCOMPARE(loaded.showInDock, preferences.showInDock);
    }
};

QTEST_GUILESS_MAIN(LinuxSecretStoreTest)
#include "tst_linux_secret_store.moc"
