// The guide's AI step model over the session's twins: the preselected route and the mode it
// leaves stored, the routes' modes (an unsaved draft never switches to remote), the machine's
// verdict and its texts, the local model card in each state and its actions, and the provider
// form's save, which takes only values whose test succeeded.
#include "app/onboarding/OnboardingAISetupModel.h"

#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace sovri;

// These let the types be table columns, which QTest carries as meta types. The macro has to stand
// outside any namespace, hence the full names.
Q_DECLARE_METATYPE(sovri::IntelligenceMode)
Q_DECLARE_METATYPE(sovri::LocalModelStatus)
Q_DECLARE_METATYPE(std::optional<sovri::DeviceCapabilitySnapshot>)

namespace {

// A provider with address, model and key filled in. Its key differs from the typed ones below, so
// a saved key can't be mistaken for a draft's.
RemoteProviderConfiguration completeProvider()
{
    return RemoteProviderConfiguration(RemoteProviderKind::custom, QStringLiteral("https://api.example.test/v1"),
                                       QStringLiteral("chat-model"), QStringLiteral("sk-saved"),
                                       RemoteContextSharing::full());
}

// Memory and storage are in bytes. Processor support is fixed to true, so the rows differ only in
// memory, storage and fast inference.
DeviceCapabilitySnapshot device(quint64 memory, qint64 storage, bool fast = true)
{
    return DeviceCapabilitySnapshot{.chipName = QStringLiteral("Test CPU"),
                                    .hasSupportedProcessor = true,
                                    .supportsFastInference = fast,
                                    .physicalMemoryBytes = memory,
                                    .availableStorageBytes = storage};
}

}  // namespace

class OnboardingAISetupTest : public QObject {
    Q_OBJECT

private:
    SessionFixture m_fixture;
    // Valid only between init and cleanup, since the fixture makes the session anew.
    AppSession& session() { return *m_fixture.session; }

private slots:
    // QTest calls init and cleanup around each row of a table as well as around each plain test,
    // so no row sees the preferences or the log of the one before.
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    // The card the step opens on, and the mode stored once it shows.
    void theStepOpensOnTheStoredRoute_data()
    {
        // The first three columns are what is stored before the step opens; the last two are the
        // card it must open on and the mode that must be stored afterwards.
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<bool>("approved");
        QTest::addColumn<bool>("completeProvider");
        QTest::addColumn<QString>("route");
        QTest::addColumn<IntelligenceMode>("applied");
        using enum IntelligenceMode;
        // Approval and provider are both there, yet the step opens on the apple card: the stored
        // mode decides, not what could be used.
        QTest::newRow("raw") << raw << true << true << "apple" << raw;
        QTest::newRow("remote, complete") << remote << false << true << "remote" << remote;
        // The card and the mode part here: the step stays on the remote card so that the key can
        // be entered, while the stored mode falls back to raw.
        QTest::newRow("remote, no key") << remote << false << false << "remote" << raw;
        QTest::newRow("local, approved") << local << true << false << "local" << local;
        // Unlike remote without a key, local without the approval doesn't keep its card: the step
        // opens on apple and stores raw.
        QTest::newRow("local, not approved") << local << false << false << "apple" << raw;
    }
    void theStepOpensOnTheStoredRoute()
    {
        QFETCH(IntelligenceMode, mode);
        QFETCH(bool, approved);
        QFETCH(bool, completeProvider);
        QFETCH(QString, route);
        QFETCH(IntelligenceMode, applied);
        session().modifyPreferences([&](UserPreferences& p) {
            p.hasApprovedModelDownload = approved;
            // The fetched flag hides the function of the same name, so the call needs the leading
            // colons.
            if (completeProvider)
                p.remoteProvider = ::completeProvider();
            p.setIntelligenceMode(mode);
        });
        // Made after the preferences are set, because the card is chosen when the session is
        // attached.
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        QCOMPARE(setup.selectedRoute(), route);
        // Attaching the session picks the card; this call stores the mode that goes with it and
        // must leave the card as it is.
        setup.applyRoute();
        QCOMPARE(setup.selectedRoute(), route);
        QCOMPARE(session().preferences().intelligenceMode(), applied);
        // Local with the approval starts preparing the model.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare(")), applied == IntelligenceMode::local ? 1 : 0);
    }

    void theRoutesApplyTheirModes()
    {
        // A complete saved provider lets the first choice of remote switch the mode at once. The
        // same choice later gives raw, and the draft's typed key is all that changed in between.
        session().modifyPreferences([](UserPreferences& p) { p.remoteProvider = completeProvider(); });
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        // Listens from the start, so the count of 1 below also shows that choosing cards doesn't
        // ask for the window.
        QSignalSpy activation(&session(), &AppSession::activationRequested);

        setup.selectRoute(QStringLiteral("remote"));
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::remote);
        // A typed, unsaved key: the remote card does not switch to the saved provider.
        setup.selectRoute(QStringLiteral("apple"));
        // Back to raw first; otherwise the mode would still be remote from the earlier choice and
        // the check after the typed key would prove nothing.
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::raw);
        setup.draft()->editAPIKey(QStringLiteral("sk-typed"));
        setup.selectRoute(QStringLiteral("remote"));
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::raw);
        // Back and forth keeps the draft and the route.
        QVERIFY(setup.draft()->hasUnsavedChanges());

        // Local without the approval: raw, and the card offers the download, which asks in the
        // main window (brought to the front) with no dictation waiting.
        setup.selectRoute(QStringLiteral("local"));
        // The chosen card and the stored mode are separate: the card is local while the mode stays
        // raw until the download is approved.
        QCOMPARE(setup.selectedRoute(), u"local");
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::raw);
        QCOMPARE(setup.localModelActionTitle(), u"下载并启用");
        // Gives the action something to clear; without it, the check for no waiting dictation
        // would pass on the default.
        session().setPendingModelCaptureMode(CaptureMode::translation);
        setup.performLocalModelAction();
        QVERIFY(session().isModelDownloadConsentPresented());
        QCOMPARE(session().pendingModelCaptureMode(), std::nullopt);
        QCOMPARE(activation.count(), 1);
        // Asking for consent must not start any work on the model.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare(")), 0);

        // The consent given: the mode is local and the model prepares.
        session().approveModelDownload();
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::local);
        // The mode can be read right after the approval, but the prepare call reaches the runtime
        // later, so it is waited for.
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare(")), 1);

        // An unknown route changes nothing.
        setup.selectRoute(QStringLiteral("apple-ish"));
        QCOMPARE(setup.selectedRoute(), u"local");
    }

    void theHeaderTellsHowFitTheComputerIs_data()
    {
        // An empty snapshot stands for a check that has not answered yet.
        QTest::addColumn<std::optional<DeviceCapabilitySnapshot>>("snapshot");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("localEnabled");
        // Until there is a verdict the local route stays open and the summary and detail are
        // empty.
        QTest::newRow("checking") << std::optional<DeviceCapabilitySnapshot>() << "checking" << "正在检测这台电脑"
                                  << "" << "" << true;
        // Memory is shown in binary units and storage in decimal ones: 24ull << 30 is
        // 25,769,803,776 bytes and reads as 24 GB, while 85,900,000,000 bytes read as 85.9 GB.
        QTest::newRow("local") << std::optional(device(24ull << 30, 85'900'000'000)) << "localRecommended"
                               << "这台电脑适合本地 AI" << "Test CPU · 24 GB 内存 · 85.9 GB 可用空间"
                               << "内存与磁盘空间充足，本地模型可以兼顾隐私和离线使用。" << true;
        // The same storage as above with 8 GB of memory: the advice turns to remote, but the local
        // route can still be chosen.
        QTest::newRow("memory") << std::optional(device(8ull << 30, 85'900'000'000)) << "remoteRecommended"
                                << "推荐使用 API 模型" << "Test CPU · 8 GB 内存 · 85.9 GB 可用空间"
                                << "当前内存配置更适合 API 模型，本地模式仍可手动选择。" << true;
        // Here memory is ample and 2.5 GB of storage turns the advice, so the kind equals that of
        // the memory row and only the detail tells the two apart.
        QTest::newRow("storage") << std::optional(device(32ull << 30, 2'500'000'000)) << "remoteRecommended"
                                 << "推荐使用 API 模型" << "Test CPU · 32 GB 内存 · 2.5 GB 可用空间"
                                 << "可用磁盘空间低于建议值，API 模型可以节省本机空间。" << true;
        // The only device without fast inference, and the only row in which the local route is
        // closed rather than just not recommended.
        QTest::newRow("unavailable") << std::optional(device(16ull << 30, 85'900'000'000, false)) << "localUnavailable"
                                     << "这台电脑需要 API 模型" << "Test CPU · 16 GB 内存 · 85.9 GB 可用空间"
                                     << "当前硬件缺少本地模型运行条件，请配置 OpenAI-compatible API。" << false;
    }
    void theHeaderTellsHowFitTheComputerIs()
    {
        QFETCH(std::optional<DeviceCapabilitySnapshot>, snapshot);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, summary);
        QFETCH(QString, detail);
        QFETCH(bool, localEnabled);
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        // Created after the session is attached, so signals from attaching are not counted.
        QSignalSpy changed(&setup, &OnboardingAISetupModel::changed);
        // The verdict arrives while the step shows.
        if (snapshot)
            session().setLocalAIReadiness(LocalAIReadiness(*snapshot));
        // The signal must come exactly when a verdict did: in the "checking" row nothing is set
        // and the spy has to stay empty.
        QCOMPARE(changed.isEmpty(), !snapshot.has_value());
        QCOMPARE(setup.readinessKind(), kind);
        QCOMPARE(setup.readinessTitle(), title);
        QCOMPARE(setup.deviceSummary(), summary);
        QCOMPARE(setup.readinessDetail(), detail);
        QCOMPARE(setup.localRouteEnabled(), localEnabled);
        // The texts follow the locale of the model, so the same verdict must now read differently.
        setup.setLocale(QStringLiteral("en"));
        QVERIFY(setup.readinessTitle() != title);
    }

    void theModelCardFollowsTheModel_data()
    {
        // After the status come the button's title, kind and enabled state, then whether stop and
        // progress show, then the two texts.
        QTest::addColumn<LocalModelStatus>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<QString>("progressText");
        QTest::addColumn<QString>("statusText");
        using enum LocalModelState;
        const QString model = UserPreferences::defaultLocalModelIdentifier();
        QTest::newRow("unavailable") << LocalModelStatus(unavailable, model, 0, {}, 0, 0) << "下载并启用" << "primary"
                                     << true << false << false << "0%" << "等待准备";
        // Sizes of 0 mean unknown, so the fraction is shown. It is cut, not rounded: 0.427 is 42.7
        // percent and reads "42%".
        QTest::newRow("downloading, sizes unknown")
            << LocalModelStatus(downloading, model, 0.427, {}, 0, 0) << "暂停" << "secondary" << true << true << true
            << "42%" << "等待准备";
        // With known sizes the bytes replace the percentage: 1,200,000,000 of 3,030,000,000 reads
        // "1.2 GB / 3.03 GB", with up to two decimals and no trailing zeros, and the fraction 0.4
        // isn't shown.
        QTest::newRow("downloading")
            << LocalModelStatus(downloading, model, 0.4, {}, 1'200'000'000, 3'030'000'000) << "暂停" << "secondary"
            << true << true << true << "1.2 GB / 3.03 GB" << "等待准备";
        // A paused download keeps its stop button and its progress; only the main button changes,
        // to resume. The status text is the message carried by the status, where the rows without
        // one show the waiting text.
        QTest::newRow("paused") << LocalModelStatus(paused, model, 0.4, QStringLiteral("本地模型下载已暂停，可继续下载"), 0, 0)
                                << "继续下载" << "primary" << true << true << true << "40%"
                                << "本地模型下载已暂停，可继续下载";
        // The fraction is already 1, but loading still counts as work under way, so it can be
        // paused.
        QTest::newRow("loading") << LocalModelStatus(loading, model, 1, {}, 0, 0) << "暂停" << "secondary" << true
                                 << true << true << "100%" << "等待准备";
        // Ready with a fraction below 1 is not treated as ready: at 0.5 the card offers the
        // download again, and only the next row, at 1, closes the button.
        QTest::newRow("partly there") << LocalModelStatus(ready, model, 0.5, {}, 0, 0) << "下载并启用" << "primary"
                                      << true << false << false << "50%" << "等待准备";
        QTest::newRow("ready") << LocalModelStatus(ready, model, 1, {}, 0, 0) << "已就绪" << "primary" << false << false
                               << false << "100%" << "等待准备";
        QTest::newRow("loaded") << LocalModelStatus(loaded, model, 1, {}, 0, 0) << "已就绪" << "primary" << false
                                << false << false << "100%" << "等待准备";
        // After a failure the button stays enabled as a retry, and the failure's own message is
        // the status text.
        QTest::newRow("failed") << LocalModelStatus(failed, model, 0, QStringLiteral("磁盘空间不足"), 0, 0) << "重试"
                                << "primary" << true << false << false << "0%" << "磁盘空间不足";
    }
    void theModelCardFollowsTheModel()
    {
        QFETCH(LocalModelStatus, status);
        QFETCH(QString, title);
        QFETCH(QString, kind);
        QFETCH(bool, enabled);
        QFETCH(bool, stop);
        QFETCH(bool, progress);
        QFETCH(QString, progressText);
        QFETCH(QString, statusText);
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        // Set after the session is attached, so the card has to follow a change rather than read a
        // state that was there from the start.
        session().setModelStatus(status);
        QCOMPARE(setup.localModelActionTitle(), title);
        QCOMPARE(setup.localModelActionKind(), kind);
        QCOMPARE(setup.localModelActionEnabled(), enabled);
        QCOMPARE(setup.showsStop(), stop);
        QCOMPARE(setup.showsDownloadProgress(), progress);
        QCOMPARE(setup.downloadProgressText(), progressText);
        QCOMPARE(setup.modelStatusText(), statusText);
    }

    void theModelCardPausesAndResumes()
    {
        // With the approval in place the button can resume directly, without asking for consent
        // first.
        session().modifyPreferences([](UserPreferences& p) { p.hasApprovedModelDownload = true; });
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        session().setModelStatus(LocalModelStatus(LocalModelState::downloading, {}, 0.3, {}, 0, 0));
        // The runtime's reading after the pause.
        m_fixture.twins->intelligence->statusScript.push(LocalModelStatus(LocalModelState::paused, {}, 0.3, {}, 0, 0));
        // The scripted status has to be queued before this call, because it is what the runtime
        // reports once it has paused.
        setup.performLocalModelAction();
        // Checked without waiting: the card shows the pause at once, while the call to the runtime
        // is waited for below.
        QCOMPARE(session().modelStatus().state, LocalModelState::paused);
        QCOMPARE(setup.localModelActionTitle(), u"继续下载");
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.pauseLocalModelPreparation()")), 1);
        // Choosing local again leaves a paused download paused; the button resumes it.
        setup.selectRoute(QStringLiteral("local"));
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare(")), 0);
        // The count was still 0 after the card was chosen, so the single prepare call that follows
        // belongs to this button.
        setup.performLocalModelAction();
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare(")), 1);
    }

    // "保存并启用" takes only the values of a successful test: every edit, a failed test or a
    // failed save shuts it, and a test that answers after an edit is dropped.
    void theFormSavesOnlyTestedValues()
    {
        // A fresh session has no key, so the form opens with a validation message and both buttons
        // shut.
        OnboardingAISetupModel setup;
        setup.setSessionObject(&session());
        ProviderDraftModel& draft = *setup.draft();
        LoggingIntelligence& intelligence = *m_fixture.twins->intelligence;
        QCOMPARE(setup.formMessageKind(), u"validation");
        QCOMPARE(setup.formMessage(), u"请输入 API Key。");
        QVERIFY(!setup.canTestConnection());
        QVERIFY(!setup.canSaveProvider());

        // The spaces around the key are deliberate: the end of the test expects it stored without
        // them.
        draft.editAPIKey(QStringLiteral("  sk-typed "));
        // An empty kind means that there is no message to show.
        QCOMPARE(setup.formMessageKind(), QString());
        QVERIFY(setup.canTestConnection());
        QVERIFY(!setup.canSaveProvider());

        // A test answers after an edit: its outcome is about values no longer shown.
        auto gate = std::make_shared<Gate>();
        intelligence.connectionTestScript.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功")), gate);
        // The gate holds the answer back, so the edit below is sure to land while the test is
        // still running.
        setup.testConnection();
        QVERIFY(draft.isTestingConnection());
        // A second test can't be started while one is running.
        QVERIFY(!setup.canTestConnection());
        draft.editModelIdentifier(QStringLiteral("other-model"));
        gate->open();
        // Waits until the held answer has come in; before that, the checks below would pass simply
        // because nothing had answered.
        QTRY_VERIFY(!draft.isTestingConnection());
        QCOMPARE(setup.formMessageKind(), QString());
        QVERIFY(!setup.canSaveProvider());
        // Called directly although the button is shut: the model itself must refuse, whatever the
        // view allows.
        setup.saveProvider();
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::raw);

        // A failed test shuts it too.
        intelligence.connectionTestScript.push(RemoteConnectionTestOutcome::failure(QStringLiteral("远程模型暂不可用：401")));
        // Each test takes one outcome from the script, so each push comes before the call that
        // uses it.
        setup.testConnection();
        QTRY_COMPARE(setup.formMessageKind(), u"failure");
        QCOMPARE(setup.formMessage(), u"远程模型暂不可用：401");
        QVERIFY(!setup.canSaveProvider());

        // Tested, then edited: shut again until the next success.
        intelligence.connectionTestScript.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功")));
        setup.testConnection();
        QTRY_COMPARE(setup.formMessage(), u"连接成功");
        QVERIFY(setup.canSaveProvider());
        // A sharing switch counts as an edit just like a text field. It stays off from here on,
        // and the saved provider is checked for it at the end.
        draft.editSharing(QStringLiteral("tone"), false);
        QVERIFY(!setup.canSaveProvider());
        intelligence.connectionTestScript.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功")));
        setup.testConnection();
        // The success message was already checked for the previous test; what matters here is that
        // the save opens again.
        QTRY_VERIFY(setup.canSaveProvider());

        // A save refused during a capture: a failure, and a new test is needed.
        session().setPhase(CapturePhase::listening);
        // The save was open when the capture began, so the refusal below comes from the capture
        // and not from an untested form.
        QVERIFY(session().isCaptureInProgress());
        // A running capture also shuts the connection test.
        QVERIFY(!setup.canTestConnection());
        setup.saveProvider();
        QTRY_VERIFY(!setup.isSavingProvider());
        QCOMPARE(setup.formMessageKind(), u"failure");
        QCOMPARE(setup.formMessage(), u"配置保存失败，请重试");
        // The values are still the tested ones, but the failed save has used up that test.
        QVERIFY(!setup.canSaveProvider());
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::raw);
        // Back to idle first, since the next test could not start during a capture.
        session().setPhase(CapturePhase::idle);

        intelligence.connectionTestScript.push(RemoteConnectionTestOutcome::success(QStringLiteral("连接成功")));
        setup.testConnection();
        QTRY_VERIFY(setup.canSaveProvider());
        // Created just before the save, so resets from earlier edits are not counted.
        QSignalSpy fieldReset(&draft, &ProviderDraftModel::apiKeyFieldReset);
        setup.saveProvider();
        QTRY_VERIFY(!setup.isSavingProvider());
        QCOMPARE(setup.formMessageKind(), u"success");
        QCOMPARE(setup.formMessage(), u"API 模型已启用");
        // After a successful save the values shown are still the tested ones, so the button stays
        // open, unlike after a failed save.
        QVERIFY(setup.canSaveProvider());
        QVERIFY(!fieldReset.isEmpty());
        QCOMPARE(session().preferences().intelligenceMode(), IntelligenceMode::remote);
        // The key was typed as "  sk-typed " and is stored without the spaces.
        QCOMPARE(session().preferences().remoteProvider.apiKey, u"sk-typed");
        // This edit was made while the dropped test was running: its answer was thrown away, but
        // the edit itself stayed.
        QCOMPARE(session().preferences().remoteProvider.modelIdentifier, u"other-model");
        QVERIFY(!session().preferences().remoteProvider.contextSharing.tone);
        // The form shows what was stored, trimmed.
        QCOMPARE(draft.draft().apiKey, u"sk-typed");
        // The draft now equals the stored provider, so nothing counts as unsaved.
        QVERIFY(!draft.hasUnsavedChanges());
        QVERIFY(session().isAIProcessingAvailable());
    }
};

// Only the models are driven here, with no window, so the core application is enough.
QTEST_GUILESS_MAIN(OnboardingAISetupTest)
#include "tst_onboardingaisetup.moc"
