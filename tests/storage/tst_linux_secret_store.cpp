#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/InMemorySecretStore.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "storage/StorageFixtures.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/Settle.h"

#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstdio>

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

// Counts what reaches the secret store, to show that a save left it alone.
class CountingChanges final : public SecretStore {
public:
    explicit CountingChanges(std::shared_ptr<SecretStore> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<QString> read() override { return m_inner->read(); }
    QCoro::Task<void> write(QString secret) override
    {
        ++changes;
        return m_inner->write(std::move(secret));
    }
    QCoro::Task<void> remove() override
    {
        ++changes;
        return m_inner->remove();
    }

    std::atomic<int> changes{0};

private:
    std::shared_ptr<SecretStore> m_inner;
};

}  // namespace

// Runs the QtKeychain store, and the preferences over it, first with no Secret Service at all on a
// private D-Bus session, then against a real gnome-keyring on it, with its keyrings in a temporary
// folder. Skipped where neither can run.
class LinuxSecretStoreTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService m_service;
    QString m_busSkipReason;
    std::optional<QString> m_keyringSkipReason;  // absent until the keyring was asked for

    QString preferencesPath(const char* name) const { return m_service.filePath(QLatin1String(name)); }

    // Starts gnome-keyring on the first call; skips the test where it cannot run.
    bool requireSecretService()
    {
        if (!m_keyringSkipReason)
            m_keyringSkipReason = m_busSkipReason.isEmpty() ? m_service.startKeyring() : m_busSkipReason;
        if (m_keyringSkipReason->isEmpty())
            return true;
        QTest::qSkip(qPrintable(QStringLiteral("no Secret Service could be started: ") + *m_keyringSkipReason),
                     __FILE__, __LINE__);
        return false;
    }

private slots:
    void initTestCase() { m_busSkipReason = m_service.startBus(); }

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

    void cleanupTestCase() { m_service.stop(); }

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

        // A user of the remote mode, who is told that the key could not be read.
        UserPreferences remote;
        remote.setIntelligenceMode(IntelligenceMode::remote);
        awaitTask(FilePreferencesRepository(preferencesPath("with.json"), std::make_shared<LinuxSecretStore>(kService, key))
                      .save(remote));
        QCOMPARE(awaitTask(keyring.read()), QStringLiteral("sk-real"));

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

    // Last, since it takes the keyring away: the Secret Service dies between loading and saving.
    // A save that keeps the key writes the settings and leaves the key alone; one that changes it
    // writes the rest and says the new key was not kept. The key is never lost nor written down.
    void secretServiceGoingAwayBetweenLoadAndSave()
    {
        if (!requireSecretService())
            return;
        const QString key = QStringLiteral("vanishing-key");
        awaitTask(LinuxSecretStore(kService, key).write(QStringLiteral("sk-before-9d41")));
        const QString path = preferencesPath("vanishing.json");
        QStringList notices;
        const auto secrets = std::make_shared<CountingChanges>(std::make_shared<LinuxSecretStore>(kService, key));
        FilePreferencesRepository repository(path, secrets, [&](const QString& notice) { notices.append(notice); });
        UserPreferences preferences = awaitTask(repository.load());
        QCOMPARE(preferences.remoteProvider.apiKey, QStringLiteral("sk-before-9d41"));

        m_service.stopKeyring();
        QVERIFY(!PrivateSecretService::keyringIsOffered());
        const auto stored = [&] { return json::decodeDocument<UserPreferences>(fixtures::contents(path)); };

        preferences.showInDock = !preferences.showInDock;
        awaitTask(repository.save(preferences));
        QCOMPARE(notices, QStringList());
        QCOMPARE(secrets->changes.load(), 0);
        QCOMPARE(stored().showInDock, preferences.showInDock);

        preferences.launchAtLogin = !preferences.launchAtLogin;
        preferences.remoteProvider.apiKey = QStringLiteral("sk-after-51c7");
        awaitTask(repository.save(preferences));
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(QStringLiteral("其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留")),
                 qPrintable(notices.first()));
        QCOMPARE(stored().launchAtLogin, preferences.launchAtLogin);
        for (const char* secret : {"sk-before", "9d41", "sk-after", "51c7"})
            QVERIFY2(!fixtures::contents(path).contains(secret), secret);

        // The keyring is back, with the key it had.
        QCOMPARE(m_service.startKeyring(), QString());
        // Read by a new process: this one's Secret Service session died with the old daemon.
        QProcess reader;
        reader.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--read-secret"), kService, key});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("sk-before-9d41"));
        const UserPreferences loaded = awaitTask(FilePreferencesRepository(path, std::make_shared<InMemorySecretStore>()).load());
        QCOMPARE(loaded.launchAtLogin, preferences.launchAtLogin);
        QCOMPARE(loaded.showInDock, preferences.showInDock);
    }
};

// `--read-secret <service> <key>` prints the secret, as a program started now would read it.
int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.value(1) == QLatin1String("--read-secret")) {
        try {
            const QString secret = awaitTask(LinuxSecretStore(arguments.value(2), arguments.value(3)).read());
            std::fputs(secret.toUtf8().constData(), stdout);
            return 0;
        } catch (const SecretStoreError& error) {
            std::fputs(error.description().toUtf8().constData(), stderr);
            return 1;
        }
    }
    LinuxSecretStoreTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_linux_secret_store.moc"
