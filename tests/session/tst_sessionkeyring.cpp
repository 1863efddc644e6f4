// The remote provider's save through the real preferences repository in a temporary folder, with
// the key in a Secret Service on a private bus: first with none there, then with gnome-keyring.
#include "app/session/AppSession.h"

#include "app/dependencies/NoticeRelay.h"
#include "core/model/Json.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace sovri;

namespace {

// The repository's store and storedKey() both use this pair. If they differed, the test would read
// another entry than the one the session wrote.
const QString kService = QStringLiteral("app.sovri.mac.session-test");
const QString kKey = QStringLiteral("session-api-key");

// Here just the key has spaces around it, so finding "sk-test" in the keyring shows that it was
// trimmed before it was stored.
RemoteProviderConfiguration provider()
{
    RemoteProviderConfiguration configuration;
    configuration.baseURL = QStringLiteral("https://api.example.test/v1");
    configuration.modelIdentifier = QStringLiteral("chat-model");
    configuration.apiKey = QStringLiteral(" sk-test ");
    return configuration;
}

// A missing or unreadable file gives an empty array, the same as an empty file. A check that some
// text is absent therefore proves something only beside a check that other text is present.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Both tests share one private bus and build on each other. Qt Test runs them in the order of
// declaration: the first starts without a keyring and launches it halfway, the second needs it
// running. Each builds its own session over the same file path, and storedKey() looks into the
// Secret Service past the session.
class SessionKeyringTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService m_service;
    // Empty when the bus came up, otherwise the reason why not. The tests skip themselves on it
    // instead of failing on a machine without D-Bus.
    QString m_busSkipReason;
    SessionTwins m_twins;
    std::shared_ptr<VirtualClock> m_clock = std::make_shared<VirtualClock>();
    std::unique_ptr<AppSession> m_session;
    QString m_path;

    // A session over the twins but for the preferences: the file repository, its notices relayed
    // to the banner as in the program.
    void makeSession()
    {
        // The old session goes before a new repository is opened on the same path, so two sessions
        // do not work on one file.
        m_session.reset();
        m_path = m_service.filePath(QStringLiteral("preferences.json"));
        AppDependencies set = m_twins.dependencies();
        auto notices = std::make_shared<NoticeRelay>();
        // The callback holds the relay by shared pointer, so it lives at least as long as the
        // repository that posts to it. The same relay goes into the session's dependencies, and
        // that is how a notice from a save becomes currentError().
        auto repository = std::make_shared<FilePreferencesRepository>(
            m_path, std::make_shared<LinuxSecretStore>(kService, kKey),
            [notices](const QString& notice) { notices->post(notice); });
        set.notices = notices;
        set.preferences = repository;
        // The stored preferences are loaded to the end before the session is built over the
        // repository.
        awaitTask(repository->load());
        m_session = std::make_unique<AppSession>(set, false, AppSession::Environment(), m_clock);
    }
    // A separate store object is made for each read, so the answer comes from the service and not
    // from something the session's repository remembers.
    QString storedKey() { return awaitTask(LinuxSecretStore(kService, kKey).read()); }

private slots:
    void initTestCase() { m_busSkipReason = m_service.startBus(); }
    void cleanupTestCase()
    {
        // The order matters: the session is destroyed and its posted events are delivered while
        // the bus is still there, and then the bus is stopped.
        m_session.reset();
        settlePostedEvents();
        m_service.stop();
    }

    // Runs before gnome-keyring starts. The rest is written, the key is not, and the save says
    // so each time, until the keyring is there to take it.
    void withoutASecretServiceTheSaveIsNotConfirmed()
    {
        if (!m_busSkipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no D-Bus session could be started: ") + m_busSkipReason));
        makeSession();
        AppSession& session = *m_session;
        QCOMPARE(settle(session.saveRemoteProvider(provider())).value, false);
        // The message arrives through the notice relay and not with the save's result, so it may
        // come a little later and has to be waited for.
        QTRY_VERIFY(session.currentError().has_value());
        QVERIFY2(session.currentError()->startsWith(QStringLiteral("其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留")),
                 qPrintable(*session.currentError()));
        QVERIFY(!session.currentError()->contains(QStringLiteral("sk-test")));
        const QByteArray document = contents(m_path);
        // These are matched as exact bytes, so they also depend on the JSON being written without
        // spaces after the colons.
        QVERIFY(document.contains("\"baseURL\":\"https://api.example.test/v1\""));
        QVERIFY(document.contains("\"modelIdentifier\":\"chat-model\""));
        QVERIFY(!document.contains("sk-test"));
        QCOMPARE(settle(session.saveRemoteProvider(provider())).value, false);

        // The keyring joins the running bus while the session and its store stay as they are. The
        // next save has to find it without a restart.
        const QString keyring = m_service.startKeyring();
        if (!keyring.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service could be started: ") + keyring));
        QCOMPARE(settle(session.saveRemoteProvider(provider())).value, true);
        QCOMPARE(storedKey(), QStringLiteral("sk-test"));
    }

    void withTheKeyringTheKeyLivesThereOnly()
    {
        if (!m_busSkipReason.isEmpty() || !PrivateSecretService::keyringIsOffered())
            QSKIP("no Secret Service");
        QFile::remove(m_path);
        // Empties the entry the test above filled. Otherwise the "sk-test" found below could be
        // the old one.
        awaitTask(LinuxSecretStore(kService, kKey).write(QString()));
        makeSession();
        AppSession& session = *m_session;
        QCOMPARE(settle(session.saveRemoteProvider(provider())).value, true);
        // The field is still in the file but empty, while the key itself is in the keyring.
        QVERIFY(contents(m_path).contains("\"apiKey\":\"\""));
        QCOMPARE(storedKey(), QStringLiteral("sk-test"));
        QCOMPARE(session.currentError(), std::nullopt);

        // A write that fails by the file's shape: nothing of the new provider stays.
        QVERIFY(QFile::remove(m_path));
        // A folder at the file's path makes the write fail for every user, root included, which
        // taking away write permission would not do.
        QVERIFY(QDir().mkdir(m_path));
        // Just the model name differs from the saved provider, so reading "chat-model" afterwards
        // shows that the session went back to the earlier values.
        RemoteProviderConfiguration other = provider();
        other.modelIdentifier = QStringLiteral("other-model");
        QCOMPARE(settle(session.saveRemoteProvider(other)).value, false);
        QCOMPARE(session.preferences().remoteProvider.modelIdentifier, QStringLiteral("chat-model"));
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        QVERIFY(session.currentError()->startsWith(QStringLiteral("设置保存失败：")));
        // The path has to be free again before the clear below can write. Removing a folder this
        // way works when it is empty, so this also shows that the failed save left nothing in it.
        QVERIFY(QDir().rmdir(m_path));

        QCOMPARE(settle(session.clearRemoteAPIKey()).value, true);
        QCOMPARE(storedKey(), QString());
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);
    }
};

QTEST_GUILESS_MAIN(SessionKeyringTest)
#include "tst_sessionkeyring.moc"
