// The operations other flows build on: the hotkey monitor and its trigger stream, the saving of
// the preferences, the pause of the local model, the fixture capture.
#include "app/session/AppSession.h"

#include "core/model/SovriError.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace sovri;

namespace {

}  // namespace

// Drives a session through its public operations and checks what reaches the logging twins behind
// it. The fixture is made anew for each test, so call counts and epochs start from the beginning.
// Work that finishes through the event loop is awaited with QTRY macros or settle(), while plain
// comparisons check what must hold as soon as a call returns. Gates keep a write open while the
// test changes or destroys the session.
class SessionSeamsTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void triggersArriveStampedWithTheirEpoch()
    {
        AppSession& session = *m_fixture.session;
        LoggingHotkeys& hotkeys = *m_fixture.twins->hotkeys;
        CallLog& log = *m_fixture.twins->log;
        // Gives the paste trigger a result to work with; its handling then shows up in the log as
        // a captured context.
        session.setLastResult(QStringLiteral("上一次"));
        session.startHotkeyMonitor(true);
        QVERIFY(session.isHotkeyMonitorStarted());
        // Starting and stopping each raise the epoch by one: 1 here, 2 after the stop, 3 after the
        // restart. The repeated start further down leaves it alone.
        QCOMPARE(session.hotkeyDispatchEpoch(), 1u);
        QCOMPARE(hotkeys.definitions, session.preferences().hotkeys);
        QVERIFY(!session.takeHotkeyTriggerStream());  // the capture flow's consumer holds it

        // The monitor reports from its own thread; the consumer pastes the last result.
        const auto handler = hotkeys.handler;
        const HotkeyTrigger paste(HotkeyAction::pasteLastResult, ShortcutActivation::toggle, HotkeyGesturePhase::began,
                                  defaultHotkeys().at(2).id());
        // Joining means the handler has returned, not that the trigger was handled: that happens
        // later on the session's thread, hence the QTRY below.
        std::thread([handler, paste] { handler(paste); }).join();
        QTRY_COMPARE(log.count(QStringLiteral("context.captureCurrentContext()")), 1);

        // A start while started only pushes the shortcuts.
        session.startHotkeyMonitor(true);
        QCOMPARE(log.count(QStringLiteral("hotkeys.start()")), 1);
        // One push came with the first start, the other with this repeated one.
        QCOMPARE(log.count(QStringLiteral("hotkeys.update")), 2);

        session.stopHotkeyMonitor();
        QVERIFY(!session.isHotkeyMonitorStarted());
        QCOMPARE(session.hotkeyDispatchEpoch(), 2u);
        handler(paste);  // late, from the stopped monitor: stamped with the old epoch, dropped
        session.startHotkeyMonitor(false);
        QCOMPARE(session.hotkeyDispatchEpoch(), 3u);
        // Goes through the handler installed by the restart, so it carries the current epoch and
        // is accepted.
        hotkeys.handler(paste);
        QTRY_COMPARE(log.count(QStringLiteral("context.captureCurrentContext()")), 2);
        // The count of two could be reached before a wrongly accepted late trigger is handled. The
        // short wait gives such a third call time to appear.
        QTest::qWait(10);
        QCOMPARE(log.count(QStringLiteral("context.captureCurrentContext()")), 2);
    }

    void aFailedStartIsReportedOnlyWhenAsked()
    {
        AppSession& session = *m_fixture.session;
        // The twin's start fails with this exception; its text returns at the end of the message
        // shown to the user.
        m_fixture.twins->hotkeys->startError = std::make_exception_ptr(std::runtime_error("no display"));
        session.startHotkeyMonitor(false);
        QVERIFY(!session.isHotkeyMonitorStarted());
        QCOMPARE(session.currentError(), std::nullopt);
        // The failed attempt raises the epoch twice, once for the start and once for its undoing,
        // so triggers from the attempt count as stale.
        QCOMPARE(session.hotkeyDispatchEpoch(), 2u);
        session.startHotkeyMonitor(true);
        QCOMPARE(session.currentError(), QStringLiteral("快捷键服务启动失败：no display"));
    }

    void nothingStartsWhileAShortcutIsRecorded()
    {
        AppSession& session = *m_fixture.session;
        session.setShortcutConfigurationActive(true);
        session.startHotkeyMonitor(true);
        // Not even the shortcuts are pushed: the start is turned away before it touches the
        // monitor.
        QVERIFY(m_fixture.twins->log->calls().isEmpty());
        QVERIFY(!session.isHotkeyMonitorStarted());
    }

    void oneSaveAtATimeTheNewestLast()
    {
        AppSession& session = *m_fixture.session;
        LoggingPreferencesRepository& repository = *m_fixture.twins->preferences;
        auto gate = std::make_shared<Gate>();
        // Holds the first write open; the later ones have no gate and finish on their own.
        repository.saveScript.push(Done(), gate);
        // Count 1 begins to be written at once. Count 2 waits behind it, and count 3 takes the
        // place of 2, so the repository sees 1 and then 3.
        for (qint64 count : {1, 2, 3}) {
            session.modifyPreferences([&](UserPreferences& p) { p.handsFreeStopHintUseCount = count; });
            session.savePreferences();
        }
        QCOMPARE(repository.saved.size(), 1);  // 2 was replaced by 3 while 1 was written
        bool settled = false;
        // Session and flag are passed as parameters, not captured: the lambda is a temporary and
        // is gone when the coroutine resumes, while parameters live in the coroutine's own frame.
        [](AppSession& s, bool& flag) -> QCoro::Task<> {
            co_await s.waitForPreferenceSaves();
            flag = true;
        }(session, settled);
        // The wait must cover the write in progress and the value queued behind it, so it cannot
        // end before the gate opens.
        QVERIFY(!settled);
        gate->open();
        QTRY_VERIFY(settled);
        QCOMPARE(repository.saved.size(), 2);
        QCOMPARE(repository.saved.at(0).handsFreeStopHintUseCount, 1);
        QCOMPARE(repository.saved.at(1).handsFreeStopHintUseCount, 3);
        // An unchanged value is not written again.
        session.savePreferences();
        // Lets pending events run, so that a needless third write would be seen.
        QTest::qWait(0);
        QCOMPARE(repository.saved.size(), 2);
    }

    void aSessionGoesWhileItsSaveIsSuspended()
    {
        // One gate holds both the save and the prewarming, so opening it resumes whatever is
        // suspended after the session has gone.
        auto gate = std::make_shared<Gate>();
        m_fixture.twins->preferences->saveScript.push(Done(), gate);
        m_fixture.session->modifyPreferences([](UserPreferences& p) { p.saveAudio = true; });
        m_fixture.session->savePreferences();
        // Set before the microphone is chosen, so that a missing permission is no obstacle to
        // prewarming.
        m_fixture.session->setMicrophonePermission(true);
        m_fixture.twins->speech->prewarmScript.fallbackGate = gate;
        m_fixture.session->selectMicrophone(QStringLiteral("usb"));
        bool settled = false;
        [](AppSession& s, bool& flag) -> QCoro::Task<> {
            co_await s.waitForPreferenceSaves();
            flag = true;  // touches nothing of the session
        }(*m_fixture.session, settled);
        // Destroys the session while its write is suspended. What resumes afterwards must not
        // reach into it, yet the waiting coroutine still has to be released.
        m_fixture.session.reset();
        gate->open();
        QTRY_VERIFY(settled);
        // Only the write begun before the session went is there; nothing is written on its behalf
        // later.
        QCOMPARE(m_fixture.twins->preferences->saved.size(), 1);
    }

    void pausesOnlyAnActivePreparation()
    {
        AppSession& session = *m_fixture.session;
        // The fixture's initial model state is not an active one, so no call reaches the model.
        QVERIFY(settle(session.pauseLocalModelPreparationIfActive()).value);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.")), 0);
        // Downloading and loading both count as active, and each gives one pause, two in total.
        for (LocalModelState state : {LocalModelState::downloading, LocalModelState::loading}) {
            session.setModelStatus(LocalModelStatus(state, QStringLiteral("m"), 0.5, QString(), 0, 0));
            QVERIFY(settle(session.pauseLocalModelPreparationIfActive()).value);
        }
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("intelligence.pauseLocalModelPreparation()")), 2);
    }

    void cancellingACaptureInProgress()
    {
        AppSession& session = *m_fixture.session;
        session.cancelCapture(true);
        QVERIFY(m_fixture.twins->log->calls().isEmpty());  // nothing to cancel
        // Phase and active session are set by hand, which puts the session into a running capture
        // without going through a real start.
        session.setPhase(CapturePhase::listening);
        session.setActiveSession(session.makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw));
        session.cancelCapture(false);
        QCOMPARE(session.phase(), CapturePhase::cancelled);
        QVERIFY(!session.isCaptureInProgress());
        // The phase changes at once, but the speech engine is cancelled by a task that may run
        // later, so this count is awaited.
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("speech.cancel()")), 1);
        // With false as the argument the hotkey monitor's transient state is left as it is.
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("hotkeys.resetTransientState()")), 0);
    }

    void fixtureCapture()
    {
        // Works on a const session: making a fixture capture changes nothing in it and does not
        // make the capture active.
        const AppSession& session = *m_fixture.session;
        const CaptureSession translation = session.makeFixtureCaptureSession(CaptureMode::translation, IntelligenceMode::remote);
        QCOMPARE(translation.context().applicationName, u"Telegram");
        QCOMPARE(translation.context().bundleIdentifier, std::optional<QString>(QStringLiteral("org.telegram.desktop")));
        QCOMPARE(translation.targetLanguage(), std::optional<QString>(QStringLiteral("en")));
        // Taken from the virtual clock, so the time can be compared exactly.
        QCOMPARE(translation.startedAt(), m_fixture.clock->now());
        // The remote mode alone does not bring in a provider.
        QCOMPARE(translation.remoteProvider(), std::nullopt);
        const CaptureSession dictation = session.makeFixtureCaptureSession(CaptureMode::dictation, IntelligenceMode::raw);
        // A target language belongs to translation only.
        QCOMPARE(dictation.targetLanguage(), std::nullopt);
        QVERIFY(dictation.id() != translation.id());
    }

private:
    // Shared by the tests as a member, but filled by init() and emptied by cleanup() around each
    // of them.
    SessionFixture m_fixture;
};

// Runs the tests with an application object, whose event loop delivers the triggers and resumes
// the tasks.
QTEST_MAIN(SessionSeamsTest)
#include "tst_sessionseams.moc"
