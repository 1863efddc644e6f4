// The provider form's save through the real preferences repository and a Secret Service on a
// private bus: with none there the rest is written, the banner names the lost key and the form
// confirms nothing; with gnome-keyring the key lives there and the document keeps an empty one.
#include "app/settings/ProviderDraftModel.h"

#include "app/dependencies/NoticeRelay.h"
#include "app/session/AppSession.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QFile>
#include <QTest>

using namespace sovri;

namespace {

const QString kService = QStringLiteral("app.sovri.mac.settings-test");
const QString kKey = QStringLiteral("settings-api-key");

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class SettingsKeyringTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService m_service;
    QString m_busSkipReason;
    SessionTwins m_twins;
    std::shared_ptr<VirtualClock> m_clock = std::make_shared<VirtualClock>();
    std::unique_ptr<AppSession> m_session;
    QString m_path;

    void makeSession()
    {
        m_session.reset();
        m_path = m_service.filePath(QStringLiteral("preferences.json"));
        QFile::remove(m_path);
        AppDependencies set = m_twins.dependencies();
        auto notices = std::make_shared<NoticeRelay>();
        auto repository = std::make_shared<FilePreferencesRepository>(
            m_path, std::make_shared<LinuxSecretStore>(kService, kKey),
            [notices](const QString& notice) { notices->post(notice); });
        set.notices = notices;
        set.preferences = repository;
        awaitTask(repository->load());
        m_session = std::make_unique<AppSession>(set, false, AppSession::Environment(), m_clock);
    }
    // The form as the user fills it: the DeepSeek preset, a key typed, saved.
    void saveTypedKey(ProviderDraftModel& draft)
    {
        draft.setSession(m_session.get());
        draft.editAPIKey(QStringLiteral("sk-typed"));
        draft.save();
        QTRY_VERIFY_WITH_TIMEOUT(!draft.isPersistingConfiguration(), 20000);
    }

private slots:
    void initTestCase() { m_busSkipReason = m_service.startBus(); }
    void cleanupTestCase()
    {
        m_session.reset();
        settlePostedEvents();
        m_service.stop();
    }

    // Runs before gnome-keyring starts.
    void withoutASecretServiceTheFormConfirmsNothing()
    {
        if (!m_busSkipReason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no D-Bus session could be started: ") + m_busSkipReason));
        makeSession();
        ProviderDraftModel draft;
        saveTypedKey(draft);
        QVERIFY(draft.connectionOutcome().isNull());
        QCOMPARE(draft.inlineMessage().toString(), u"配置尚未保存，请查看上方提示后重试。");
        QTRY_VERIFY(m_session->currentError().has_value());
        QVERIFY2(m_session->currentError()->startsWith(u"其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留"),
                 qPrintable(*m_session->currentError()));
        // The key stays for this run (the form's "清除 Key" stays), but nowhere on disk.
        QVERIFY(m_session->hasSavedAPIKey());
        QVERIFY(!contents(m_path).contains("sk-typed"));
        QVERIFY(contents(m_path).contains("\"apiKey\":\"\""));
    }

    void withTheKeyringTheKeyLivesThereOnly()
    {
        if (!m_busSkipReason.isEmpty())
            QSKIP("no D-Bus session");
        const QString keyring = m_service.startKeyring();
        if (!keyring.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service could be started: ") + keyring));
        makeSession();
        ProviderDraftModel draft;
        saveTypedKey(draft);
        QCOMPARE(draft.connectionOutcome().toMap().value(QStringLiteral("message")).toString(),
                 u"配置已保存，API 模型已启用。");
        QCOMPARE(awaitTask(LinuxSecretStore(kService, kKey).read()), u"sk-typed");
        QVERIFY(contents(m_path).contains("\"apiKey\":\"\""));
        QVERIFY(!contents(m_path).contains("sk-typed"));
        QCOMPARE(m_session->currentError(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SettingsKeyringTest)
#include "tst_settingskeyring.moc"
