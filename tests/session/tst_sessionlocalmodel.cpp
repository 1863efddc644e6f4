// The local model's preparation, pause and stop over the intelligence twin, and the consent's
// three answers.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace sovri;

namespace {

// Every reading carries 400 and 1000 and the downloading text, whatever the state, so a test that
// expects another message or amount is checking what the session itself wrote. The default
// progress 0.4 agrees with 400 of 1000. Only a downloading reading has the rate 50, which lets the
// pause test see it disappear.
LocalModelStatus status(LocalModelState state, double progress = 0.4)
{
    return LocalModelStatus(state, QStringLiteral("model"), progress, QStringLiteral("正在下载本地模型 · 40%"), 400,
                            1000, state == LocalModelState::downloading ? std::optional<double>(50) : std::nullopt);
}

}  // namespace

// Each test scripts the intelligence twin's answers, drives the session through its public calls,
// then checks both the session's state and the twins' call log. A Gate keeps a scripted call
// unfinished until the test opens it, so the states in between can be checked without racing the
// answer.
class SessionLocalModelTest : public QObject {
    Q_OBJECT

private slots:
    // Qt runs this before each test function and each data row, so the log counts start from a
    // fresh fixture and never add up across rows.
    void init()
    {
        m_fixture.make();
        m_fixture.session->setMicrophonePermission(true);
        m_fixture.session->setAccessibilityPermission(true);
    }
    void cleanup() { m_fixture.reset(); }

    // The gate keeps the first preparation running, so the second prepareLocalModel() meets one in
    // progress and must not reach the twin. Approval is set first because without it the call
    // would only ask for consent.
    void oneTaskAtATimeAndItsEnd()
    {
        AppSession& session = *m_fixture.session;
        LoggingIntelligence& intelligence = *m_fixture.twins->intelligence;
        session.modifyPreferences([](UserPreferences& p) { p.hasApprovedModelDownload = true; });
        auto gate = std::make_shared<Gate>();
        intelligence.prepareScript.push(Done(), gate);
        intelligence.statusScript.fallback = status(LocalModelState::downloading);
        // An old message has to be there for the later empty check to show that starting a
        // preparation clears it.
        session.setCurrentError(QStringLiteral("旧的提示"));
        session.prepareLocalModel();
        session.prepareLocalModel();
        // Checked with no event loop in between, so the first call must reach the twin within
        // prepareLocalModel() itself.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare")), 1);
        QCOMPARE(session.currentError(), std::nullopt);
        QTRY_COMPARE(session.modelStatus().state, LocalModelState::downloading);  // the poll's reading
        // Changed before the gate opens, so a reading taken once the preparation ends already says
        // loaded.
        intelligence.statusScript.fallback = status(LocalModelState::loaded, 1);
        gate->open();
        QTRY_VERIFY(!session.isPreparingLocalModel());
        QCOMPARE(session.modelStatus().state, LocalModelState::loaded);
    }

    // The text of the thrown exception ends up after the session's own prefix in currentError, and
    // the failure also ends the preparing state.
    void aFailedPreparationSaysSo()
    {
        AppSession& session = *m_fixture.session;
        LoggingIntelligence& intelligence = *m_fixture.twins->intelligence;
        session.modifyPreferences([](UserPreferences& p) { p.hasApprovedModelDownload = true; });
        intelligence.prepareScript.pushError(std::runtime_error("hub unreachable"));
        // Progress 0 matters for the stop below: a failed state at 0.2 could still be stopped.
        intelligence.statusScript.fallback = status(LocalModelState::failed, 0);
        session.prepareLocalModel();
        QTRY_VERIFY(!session.isPreparingLocalModel());
        QCOMPARE(session.currentError(), QStringLiteral("本地模型暂不可用：hub unreachable"));
        QCOMPARE(session.modelStatus().state, LocalModelState::failed);
        // A failure with nothing downloaded leaves nothing to stop.
        session.stopLocalModelDownload();
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.discard")), 0);
    }

    // Shown paused before the service confirms; no late reading of the poll overwrites it.
    void pauseShowsAtOnceAndStaysPaused()
    {
        AppSession& session = *m_fixture.session;
        LoggingIntelligence& intelligence = *m_fixture.twins->intelligence;
        session.modifyPreferences([](UserPreferences& p) { p.hasApprovedModelDownload = true; });
        // Two gates are used: this one holds the preparation and the next holds the pause call, so
        // the checks right after the pause run before either has answered.
        auto preparing = std::make_shared<Gate>();
        intelligence.prepareScript.push(Done(), preparing);
        intelligence.statusScript.fallback = status(LocalModelState::downloading);
        session.prepareLocalModel();
        QTRY_COMPARE(session.modelStatus().state, LocalModelState::downloading);
        auto pausing = std::make_shared<Gate>();
        intelligence.pauseScript.push(Done(), pausing);
        session.pauseLocalModelDownload();
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        QCOMPARE(session.modelStatus().message, QStringLiteral("本地模型下载已暂停，可继续下载"));
        // The pause drops the rate of 50 but keeps the 400 bytes already fetched.
        QCOMPARE(session.modelStatus().bytesPerSecond, std::nullopt);
        QCOMPARE(session.modelStatus().downloadedBytes, 400);
        // The twin still answers downloading here, so a reading let through during these two
        // virtual seconds would turn the state back.
        m_fixture.clock->advance(std::chrono::seconds(2));
        settlePostedEvents();
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        // The twin must say paused before the gates open, or a reading taken after the pause would
        // contradict it.
        intelligence.statusScript.fallback = status(LocalModelState::paused);
        preparing->open();  // the runtime ends the waiting preparation as cancelled
        pausing->open();
        QTRY_VERIFY(!session.isPreparingLocalModel());
        // A preparation ended by a pause is no failure and leaves no message, unlike one that
        // throws.
        QCOMPARE(session.currentError(), std::nullopt);
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        // Switching to local again leaves a paused download paused.
        session.setIntelligenceMode(IntelligenceMode::local);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare")), 1);
        session.stopLocalModelDownload();
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.discardLocalModelDownload()")), 1);
    }

    // Ready has nothing to pause or stop, and loading allows both. A failed state can never be
    // paused, and its progress decides the stop: 0.0 gives none, 0.2 gives one.
    void pauseAndStopActOnlyWhereThereIsSomething_data()
    {
        QTest::addColumn<LocalModelState>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("pauses");
        QTest::addColumn<bool>("stops");
        QTest::newRow("ready") << LocalModelState::ready << 1.0 << false << false;
        QTest::newRow("loading") << LocalModelState::loading << 1.0 << true << true;
        QTest::newRow("failed, nothing downloaded") << LocalModelState::failed << 0.0 << false << false;
        QTest::newRow("failed with partial files") << LocalModelState::failed << 0.2 << false << true;
    }

    // Pause, stop and the quit hook each start from the row's own state, set directly with no
    // preparation running, so state and progress alone decide the outcome.
    void pauseAndStopActOnlyWhereThereIsSomething()
    {
        QFETCH(LocalModelState, state);
        QFETCH(double, progress);
        QFETCH(bool, pauses);
        QFETCH(bool, stops);
        AppSession& session = *m_fixture.session;
        CallLog& log = *m_fixture.twins->log;
        // After a pause the service reports it paused.
        m_fixture.twins->intelligence->statusScript.fallback = status(pauses ? LocalModelState::paused : state, progress);
        session.setModelStatus(status(state, progress));
        session.pauseLocalModelDownload();
        QCOMPARE(session.modelStatus().state == LocalModelState::paused, pauses);
        QTRY_COMPARE(log.count(QStringLiteral("intelligence.pauseLocalModelPreparation()")), pauses ? 1 : 0);
        // Set again because the pause has left the loading row paused, and the stop would
        // otherwise be tested from that state.
        session.setModelStatus(status(state, progress));
        session.stopLocalModelDownload();
        QTRY_COMPARE(log.count(QStringLiteral("intelligence.discardLocalModelDownload()")), stops ? 1 : 0);
        // The quit hook pauses the same states.
        session.setModelStatus(status(state, progress));
        QVERIFY(settle(session.pauseLocalModelPreparationIfActive()).value);
        // The log is not cleared between steps: a pausing row counts one call from the pause and
        // one from the hook, the others stay at 0.
        QCOMPARE(log.count(QStringLiteral("intelligence.pauseLocalModelPreparation()")), pauses ? 2 : 0);
    }

    // The twin's error is shown after the session's prefix, and the model stays paused as it was
    // before the failed stop.
    void aStopThatFailsSaysSo()
    {
        AppSession& session = *m_fixture.session;
        m_fixture.twins->intelligence->discardScript.pushError(std::runtime_error("busy"));
        session.setModelStatus(status(LocalModelState::paused));
        session.stopLocalModelDownload();
        QTRY_COMPARE(session.currentError(), QStringLiteral("本地模型下载无法停止：busy"));
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
    }

    void withoutConsentTheQuestionIsAsked()
    {
        AppSession& session = *m_fixture.session;
        QSignalSpy activation(&session, &AppSession::activationRequested);
        QSignalSpy pending(&session, &AppSession::pendingModelCaptureModeChanged);
        // A waiting mode is set first to show that asking for consent drops it.
        session.setPendingModelCaptureMode(CaptureMode::dictation);
        session.prepareLocalModel();
        QVERIFY(session.isModelDownloadConsentPresented());
        QCOMPARE(session.pendingModelCaptureMode(), std::nullopt);
        QVERIFY(session.qmlPendingModelCaptureMode().isNull());
        // One signal comes from setting dictation above, the other from prepareLocalModel()
        // clearing it.
        QCOMPARE(pending.size(), 2);
        QCOMPARE(activation.size(), 1);
        // Nothing waits, so the base dictation answer only closes the question.
        session.continueWithoutLocalModel();
        QVERIFY(!session.isModelDownloadConsentPresented());
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("speech.start")), 0);
    }

    // Approval outside onboarding leads to the intelligence tab; during onboarding the tab stays
    // general.
    void approving_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<SettingsTab>("tab");
        QTest::newRow("from the settings") << false << SettingsTab::intelligence;
        QTest::newRow("during onboarding") << true << SettingsTab::general;
    }

    // The consent question is opened directly with a translation waiting. Approving closes it,
    // forgets the waiting mode, records the approval, selects local mode and starts a single
    // preparation.
    void approving()
    {
        QFETCH(bool, onboarding);
        QFETCH(SettingsTab, tab);
        AppSession& session = *m_fixture.session;
        session.setOnboardingPresented(onboarding);
        session.setPendingModelCaptureMode(CaptureMode::translation);
        session.setModelDownloadConsentPresented(true);
        session.approveModelDownload();
        QVERIFY(!session.isModelDownloadConsentPresented());
        QCOMPARE(session.pendingModelCaptureMode(), std::nullopt);
        QCOMPARE(session.settingsTab(), tab);
        QVERIFY(session.preferences().hasApprovedModelDownload);
        QCOMPARE(session.preferences().intelligenceMode(), IntelligenceMode::local);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.prepare")), 1);
        // The session's preferences change at once but the store only follows when the save
        // finishes, so the stored copy is read after this wait.
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QVERIFY(m_fixture.twins->preferences->stored.hasApprovedModelDownload);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("speech.start")), 0);  // nothing waiting starts
    }

    // Dictation can go on without the model, so the mode becomes raw and one capture starts.
    // Translation starts nothing and the mode stays local.
    void continuingWithoutTheModel_data()
    {
        QTest::addColumn<CaptureMode>("waiting");
        QTest::addColumn<IntelligenceMode>("mode");
        QTest::addColumn<int>("starts");
        QTest::newRow("a dictation waits") << CaptureMode::dictation << IntelligenceMode::raw << 1;
        QTest::newRow("a translation waits") << CaptureMode::translation << IntelligenceMode::local << 0;
    }

    void continuingWithoutTheModel()
    {
        QFETCH(CaptureMode, waiting);
        QFETCH(IntelligenceMode, mode);
        QFETCH(int, starts);
        AppSession& session = *m_fixture.session;
        // Starting from local makes raw a visible change in the dictation row and shows the mode
        // untouched in the translation row.
        session.modifyPreferences([](UserPreferences& p) { p.setIntelligenceMode(IntelligenceMode::local); });
        session.setPendingModelCaptureMode(waiting);
        session.setModelDownloadConsentPresented(true);
        session.continueWithoutLocalModel();
        QVERIFY(!session.isModelDownloadConsentPresented());
        QCOMPARE(session.pendingModelCaptureMode(), std::nullopt);
        QCOMPARE(session.preferences().intelligenceMode(), mode);
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("speech.start")), starts);
        if (starts) {
            // The resumed capture is a plain dictation, neither hands-free nor quick, and the
            // switch to raw is also saved.
            QCOMPARE(session.activeMode(), CaptureMode::dictation);
            QVERIFY(!session.isHandsFreeCapture());
            QVERIFY(!session.isQuickDictateCapture());
            QVERIFY(settle(session.waitForPreferenceSaves()).value);
            QCOMPARE(m_fixture.twins->preferences->stored.intelligenceMode(), IntelligenceMode::raw);
        }
    }

    // Approval is given so that the storage error, not the consent question, is what stops the
    // preparation.
    void nothingStartsWithoutADataFolder()
    {
        AppDependencies set = m_fixture.twins->dependencies();
        set.startupStorageError = QStringLiteral("read-only");
        // A second session is built because the error has to be in the dependencies at
        // construction. It shares the fixture's twins, so the log below covers both sessions.
        AppSession session(set, false, {}, m_fixture.clock);
        session.modifyPreferences([](UserPreferences& p) { p.hasApprovedModelDownload = true; });
        session.prepareLocalModel();
        QCOMPARE(session.currentError(), QStringLiteral("本地数据目录尚未准备完成"));
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.")), 0);
    }

private:
    SessionFixture m_fixture;
};

QTEST_GUILESS_MAIN(SessionLocalModelTest)
#include "tst_sessionlocalmodel.moc"
