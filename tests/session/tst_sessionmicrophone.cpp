// The microphone list and the level test: clamping and the pass threshold, replaced runs, the
// permission, and a saved microphone that disappears from the list.
#include "app/session/AppSession.h"

#include "tests/support/Settle.h"
#include "tests/support/session/SessionFixture.h"

#include <QTest>

#include <cmath>
#include <stdexcept>

using namespace sovri;

namespace {

// Drives the session's microphone level test and its device list through a logging tester whose
// stream producer the tests hold. Levels and errors pushed into the producer reach the session
// through its event handling, so the tests settle posted events or poll before they read the
// result. A start is refused during a capture or without permission, and a refused start does not
// reach the tester. The last test feeds device lists to the session and follows the saved choice
// into the stored preferences; device() builds an entry for them from one text used twice.
AudioInputDevice device(const char* uid)
{
    return AudioInputDevice(QString::fromLatin1(uid), QString::fromLatin1(uid), false);
}

}  // namespace

class SessionMicrophoneTest : public QObject {
    Q_OBJECT

private slots:
    void init() { m_fixture.make(); }
    void cleanup() { m_fixture.reset(); }

    void levelsAreClampedAndPassAtTheThreshold()
    {
        AppSession& session = *m_fixture.session;
        LoggingMicrophoneTest& tester = *m_fixture.twins->microphoneTest;
        session.startMicrophoneTest();
        QVERIFY(session.isOnboardingMicrophoneTestRunning());
        // The run counts as running as soon as the start returns, but the tester's producer may
        // appear later, so it is waited for before it is dereferenced.
        QTRY_VERIFY(tester.levels.has_value());
        // Pairs of pushed level and expected level. Negative values and NaN become 0 and 1.7
        // becomes 1. NaN needs care of its own, since std::clamp would return it unchanged.
        const QList<std::pair<float, float>> steps = {
            {-0.3f, 0.0f}, {std::nanf(""), 0.0f}, {0.05f, 0.05f}, {0.12f, 0.12f}, {1.7f, 1.0f}};
        for (qsizetype i = 0; i < steps.size(); ++i) {
            tester.levels->push(steps.at(i).first);
            // The first two steps expect 0, which the level already is, so polling alone could
            // pass before the push had been handled.
            settlePostedEvents();
            QTRY_COMPARE(session.onboardingMicrophoneLevel(), steps.at(i).second);
            // Index 3 is the level 0.12, the first that passes, while 0.05 at index 2 does not.
            // The threshold therefore lies above 0.05 and no higher than 0.12.
            QCOMPARE(session.onboardingMicrophoneTestPassed(), i >= 3);
        }
        // A stop that keeps the result, as a capture's start does.
        session.stopMicrophoneTest(false);
        QVERIFY(session.onboardingMicrophoneTestPassed());
        QCOMPARE(session.onboardingMicrophoneLevel(), 0.0f);
        QVERIFY(!session.isOnboardingMicrophoneTestRunning());
        QTRY_COMPARE(m_fixture.twins->log->count(QStringLiteral("microphoneTest.stop")), 1);
        // With true the result is cleared as well, even though no run is left to stop.
        session.stopMicrophoneTest(true);
        QVERIFY(!session.onboardingMicrophoneTestPassed());
    }

    // The first run's tester session is closed before the second opens its own; the first run's
    // late failure changes nothing.
    void aSecondStartReplacesTheFirstRun()
    {
        AppSession& session = *m_fixture.session;
        LoggingMicrophoneTest& tester = *m_fixture.twins->microphoneTest;
        CallLog& log = *m_fixture.twins->log;
        session.startMicrophoneTest();
        QTRY_VERIFY(tester.levels.has_value());
        // Copied because the second start puts a new producer in tester.levels, and the test still
        // has to reach the first run's stream.
        const EventStreamProducer<float> first = *tester.levels;
        session.startMicrophoneTest();
        // Two logged starts mean the replacement has happened; the order of the three calls then
        // shows that the stop fell between them.
        QTRY_COMPARE(log.count(QStringLiteral("microphoneTest.start")), 2);
        const QStringList calls = log.calls().filter(QStringLiteral("microphoneTest."));
        QCOMPARE(calls.size(), 3);
        QVERIFY(calls.at(0).startsWith(QStringLiteral("microphoneTest.start")));
        QVERIFY(calls.at(1).startsWith(QStringLiteral("microphoneTest.stop")));
        QVERIFY(calls.at(2).startsWith(QStringLiteral("microphoneTest.start")));
        first.finishWithError(std::runtime_error("device gone"));
        first.push(0.5f);
        // The checks below expect no change, so polling would pass at once and prove nothing.
        // Settling and a short wait give a stray event time to show.
        settlePostedEvents();
        QTest::qWait(10);
        QCOMPARE(session.onboardingMicrophoneTestError(), std::nullopt);
        QVERIFY(session.isOnboardingMicrophoneTestRunning());
        QCOMPARE(session.onboardingMicrophoneLevel(), 0.0f);
        // The current run's failure ends it with its notice.
        tester.levels->push(0.2f);
        QTRY_COMPARE(session.onboardingMicrophoneLevel(), 0.2f);
        tester.levels->finishWithError(std::runtime_error("device gone"));
        QTRY_VERIFY(!session.isOnboardingMicrophoneTestRunning());
        QCOMPARE(session.onboardingMicrophoneTestError(), QStringLiteral("麦克风测试错误：device gone"));
        // The failure ends the run but does not withdraw the pass, which the 0.2 level had earned
        // by exceeding 0.12.
        QVERIFY(session.onboardingMicrophoneTestPassed());
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<QString>("error");
        QTest::newRow("during a capture") << true << QStringLiteral("请先结束当前录音");
        QTest::newRow("without permission") << false << QStringLiteral("请先开启麦克风权限");
    }

    void refusals()
    {
        QFETCH(bool, capturing);
        QFETCH(QString, error);
        AppSession& session = *m_fixture.session;
        // The session's flag starts as true in both rows. Without permission the system's answer
        // differs from it, so the start has to ask the system again and correct the flag.
        session.setMicrophonePermission(true);
        if (capturing)
            session.setPhase(CapturePhase::listening);
        else
            m_fixture.twins->permissions->microphone = false;
        session.startMicrophoneTest();
        QTRY_COMPARE(session.onboardingMicrophoneTestError(), error);
        QVERIFY(!session.isOnboardingMicrophoneTestRunning());
        QVERIFY(!session.onboardingMicrophoneTestPassed());
        // The value of capturing is also the expected flag: the capture row leaves it true, the
        // permission row turns it false.
        QCOMPARE(session.microphonePermission(), capturing);
        QCOMPARE(m_fixture.twins->log->count(QStringLiteral("microphoneTest.start")), 0);
    }

    void aSavedMicrophoneMissingFromTheList_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("kept");
        QTest::newRow("still listed") << QStringList{QStringLiteral("usb"), QStringLiteral("built-in")} << true;
        QTest::newRow("gone") << QStringList{QStringLiteral("built-in")} << false;
        // An empty list says nothing about the device, so the choice is kept; a list with entries
        // but without "usb" clears it.
        QTest::newRow("no list (sound server not up)") << QStringList() << true;
    }

    void aSavedMicrophoneMissingFromTheList()
    {
        QFETCH(QStringList, listed);
        QFETCH(bool, kept);
        AppSession& session = *m_fixture.session;
        session.modifyPreferences([](UserPreferences& p) { p.microphoneDeviceUID = QStringLiteral("usb"); });
        session.savePreferences();
        // The choice is written first, so an empty stored value at the end shows that it was
        // cleared and not that it was never saved.
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QList<AudioInputDevice> devices;
        // qPrintable() points into a temporary that lasts until the end of the statement, which is
        // enough because device() copies the text.
        for (const QString& uid : listed)
            devices.append(device(qPrintable(uid)));
        m_fixture.twins->microphoneTest->devicesScript.push(devices);
        QVERIFY(settle(session.refreshAudioInputDevices()).value);
        QCOMPARE(session.audioInputDevices(), devices);
        // The test asks for no save after the refresh, so in the "gone" row the session must write
        // the cleared choice by itself.
        QVERIFY(settle(session.waitForPreferenceSaves()).value);
        QCOMPARE(session.preferences().microphoneDeviceUID.has_value(), kept);
        QCOMPARE(m_fixture.twins->preferences->stored.microphoneDeviceUID.has_value(), kept);
    }

private:
    SessionFixture m_fixture;
};

QTEST_GUILESS_MAIN(SessionMicrophoneTest)
#include "tst_sessionmicrophone.moc"
