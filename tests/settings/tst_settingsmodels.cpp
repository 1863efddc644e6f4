// The intelligence page's models over the session's twins: choosing a mode with an incomplete,
// unsaved or saved draft and without the download approval; a save confirmed only with the key
// kept; notices that the form's own changes leave standing; a stale test answer dropped.
#include "app/settings/IntelligenceSettingsModel.h"
#include "app/settings/ProviderDraftModel.h"

#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace sovri;

namespace {

const QString saved = QStringLiteral("配置已保存，API 模型已启用。");

QString outcomeMessage(const ProviderDraftModel& draft)
{
    const QVariant outcome = draft.connectionOutcome();
    return outcome.isNull() ? QString() : outcome.toMap().value(QStringLiteral("message")).toString();
}

}  // namespace

class SettingsModelsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void choosingAModeFollowsTheDraftAndTheApproval()
    {
        AppSession& session = *m_fixture.session;
        IntelligenceSettingsModel page;
        page.setSessionObject(&session);
        ProviderDraftModel& draft = *page.draft();
        QCOMPARE(page.shownMode(), u"raw");

        // The default draft lacks a key: shown, not saved.
        page.selectMode(QStringLiteral("remote"));
        QCOMPARE(page.shownMode(), u"remote");
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);
        QCOMPARE(draft.inlineMessage().toString(), u"请先填写完整的 API 配置。");
        // The status row shows the validation first.
        QCOMPARE(draft.validationMessage().toString(), u"请输入 API Key。");

        // Complete but not saved.
        draft.editAPIKey(QStringLiteral("sk-typed"));
        QVERIFY(draft.inlineMessage().isNull());
        page.selectMode(QStringLiteral("remote"));
        QCOMPARE(draft.inlineMessage().toString(), u"配置有未保存的更改，请点击“保存”。");
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::raw);

        // Equal to the saved one but for white space: switches.
        session.modifyPreferences([](UserPreferences& p) { p.remoteProvider.apiKey = QStringLiteral("sk-typed"); });
        draft.editAPIKey(QStringLiteral("  sk-typed\n"));
        page.selectMode(QStringLiteral("remote"));
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);
        QVERIFY(draft.inlineMessage().isNull());

        // Local without the approval: the consent is asked for, nothing waits, the mode stays.
        QSignalSpy activation(&session, &AppSession::activationRequested);
        page.selectMode(QStringLiteral("local"));
        QCOMPARE(page.shownMode(), u"local");
        QVERIFY(session.isModelDownloadConsentPresented());
        QCOMPARE(session.pendingModelCaptureMode(), std::nullopt);
        QCOMPARE(activation.count(), 1);
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::remote);

        // A change of the saved mode from elsewhere moves the shown one along.
        session.setIntelligenceMode(IntelligenceMode::raw);
        QCOMPARE(page.shownMode(), u"raw");
    }

    void aSaveIsConfirmedOnlyWithTheKeyKept_data()
    {
        QTest::addColumn<bool>("keyStored");
        QTest::newRow("kept") << true;
        QTest::newRow("refused by the keyring") << false;
    }
    void aSaveIsConfirmedOnlyWithTheKeyKept()
    {
        QFETCH(bool, keyStored);
        AppSession& session = *m_fixture.session;
        m_fixture.twins->preferences->keyStored = keyStored;
        IntelligenceSettingsModel page;
        page.setSessionObject(&session);
        ProviderDraftModel& draft = *page.draft();
        QSignalSpy reset(&draft, &ProviderDraftModel::apiKeyFieldReset);
        draft.editModelIdentifier(QStringLiteral(" deepseek-flash "));
        draft.editAPIKey(QStringLiteral("sk-new"));
        draft.save();
        QTRY_VERIFY(!draft.isPersistingConfiguration());
        if (keyStored) {
            QCOMPARE(outcomeMessage(draft), saved);
            QVERIFY(draft.inlineMessage().isNull());
            QCOMPARE(draft.modelIdentifier(), u"deepseek-flash");
            QVERIFY(!draft.hasUnsavedChanges());
            QCOMPARE(reset.count(), 1);
            QCOMPARE(page.remoteDescription(), u"DeepSeek · 已启用");
        } else {
            QVERIFY(draft.connectionOutcome().isNull());
            QCOMPARE(draft.inlineMessage().toString(), u"配置尚未保存，请查看上方提示后重试。");
            // The typed key stays in the draft for another try.
            QVERIFY(draft.hasAPIKey());
        }
    }

    // The form's own changes keep the notice they come with; only the user's edits clear it.
    void noticesOutliveTheFormsOwnChanges()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) {
            p.remoteProvider = RemoteProviderConfiguration(RemoteProviderKind::custom, QStringLiteral("https://a.example/v1"),
                                                           QStringLiteral("m"), QStringLiteral("sk-saved"),
                                                           RemoteContextSharing::full());
        });
        ProviderDraftModel draft;
        draft.setSessionObject(&session);
        QVERIFY(draft.hasAPIKey());
        QSignalSpy reset(&draft, &ProviderDraftModel::apiKeyFieldReset);
        draft.editBaseURL(QStringLiteral("https://a.example/v2"));
        QVERIFY(draft.hasAPIKey());
        QVERIFY(draft.inlineMessage().isNull());
        draft.editBaseURL(QStringLiteral("https://b.example/v1"));
        QVERIFY(!draft.hasAPIKey());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(draft.inlineMessage().toString(), u"API 地址的站点已改变，请重新填写 API Key。");
        QCOMPARE(draft.validationMessage().toString(), u"请输入 API Key。");
        // Typing the key is the user's edit: the notice goes.
        draft.editAPIKey(QStringLiteral("sk-b"));
        QVERIFY(draft.inlineMessage().isNull());

        // After the clearing, its notice stands.
        draft.clearSavedAPIKey();
        QTRY_VERIFY(!draft.isPersistingConfiguration());
        QVERIFY(!session.hasSavedAPIKey());
        QVERIFY(!draft.hasAPIKey());
        QVERIFY(!draft.inlineMessage().isNull());
        QVERIFY(draft.inlineMessage().toString().contains(u"API Key"));
    }

    void aTestAnswerForAnEarlierFormIsDropped()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) { p.remoteProvider.apiKey = QStringLiteral("sk"); });
        ProviderDraftModel draft;
        draft.setSessionObject(&session);
        auto gate = std::make_shared<Gate>();
        m_fixture.twins->intelligence->connectionTestScript.push(
            RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 120), gate);
        draft.runConnectionTest();
        QVERIFY(draft.isTestingConnection());
        draft.editModelIdentifier(QStringLiteral("other-model"));
        gate->open();
        QTRY_VERIFY(!draft.isTestingConnection());
        QVERIFY(draft.connectionOutcome().isNull());

        // The same form gets its answer, with the latency.
        m_fixture.twins->intelligence->connectionTestScript.push(
            RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 87));
        draft.runConnectionTest();
        QTRY_VERIFY(!draft.isTestingConnection());
        QCOMPARE(outcomeMessage(draft), u"连接成功");
        QCOMPARE(draft.connectionOutcome().toMap().value(QStringLiteral("latencyMilliseconds")).toLongLong(), 87);
    }

    void aProviderPickedReplacesTheDraftAndNothingElse()
    {
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) { p.remoteProvider.apiKey = QStringLiteral("sk"); });
        ProviderDraftModel draft;
        draft.setSessionObject(&session);
        draft.editSharing(QStringLiteral("windowTitle"), false);
        QVERIFY(draft.hasUnsavedChanges());
        draft.pickProvider(QStringLiteral("deepSeek"));
        QVERIFY(draft.hasAPIKey());
        draft.pickProvider(QStringLiteral("openAI"));
        QCOMPARE(draft.provider(), u"openAI");
        QVERIFY(!draft.hasAPIKey());
        QCOMPARE(draft.baseURL(), defaultBaseURL(RemoteProviderKind::openAI));
        QVERIFY(!draft.sharesWindowTitle());
        // The saved provider is untouched until a save.
        QCOMPARE(session.preferences().remoteProvider.provider, RemoteProviderKind::deepSeek);
    }

private:
    SessionFixture m_fixture;
};

QTEST_MAIN(SettingsModelsTest)
#include "tst_settingsmodels.moc"
