/*
 * Runs LinuxPermissionService on lambdas that stand in for the microphone and accessibility
 * probes. The lambdas share local flags and counters with the test, which then checks the answer,
 * how often the switch was used and which thread a probe ran on. Microphone questions and
 * requestAccessibility() give tasks that QCoro::waitFor drives to their end, while
 * accessibilityAuthorized() answers at once. The flags are declared before the service because the
 * lambdas hold references to them.
 */
#include "linux/platform/LinuxPermissionService.h"

#include <QTest>
#include <QThread>

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <atomic>

using namespace sovri;

class PermissionsTest : public QObject {
    Q_OBJECT

private slots:
    void theMicrophoneIsProbedOffTheCallingThread_data()
    {
        QTest::addColumn<bool>("available");
        QTest::newRow("a source") << true;
        QTest::newRow("no source") << false;
    }
    void theMicrophoneIsProbedOffTheCallingThread()
    {
        QFETCH(bool, available);
        std::atomic<QThread*> probedOn{nullptr};
        LinuxPermissionService service({.microphoneAvailable = [&] {
            probedOn = QThread::currentThread();
            return available;
        }});
        QCOMPARE(QCoro::waitFor(service.microphoneAuthorized()), available);
        // The null check is needed because a null pointer also differs from the current thread:
        // without it the test would pass if the probe never ran.
        QVERIFY(probedOn.load() && probedOn.load() != QThread::currentThread());
        // Asking shows nothing and gives the same answer.
        QCOMPARE(QCoro::waitFor(service.requestMicrophone()), available);
    }

    void accessibilityIsSwitchedOnOnlyWhenTheUserAsks()
    {
        bool enabled = false;
        // Read straight after accessibilityAuthorized() returns, so the service has to call
        // enableAccessibility before returning, not later from the event loop.
        int switchedOn = 0;
        LinuxPermissionService service({.accessibilityEnabled = [&] { return enabled; },
                                        .enableAccessibility = [&] {
                                            ++switchedOn;
                                            return QtFuture::makeReadyFuture(false);
                                        }});
        QVERIFY(!service.accessibilityAuthorized(false));
        QCOMPARE(switchedOn, 0);
        // Asked: switched on, but the answer does not wait for it.
        QVERIFY(!service.accessibilityAuthorized(true));
        QCOMPARE(switchedOn, 1);
        enabled = true;
        QVERIFY(service.accessibilityAuthorized(true));
        QVERIFY(service.accessibilityAuthorized(false));
        QCOMPARE(switchedOn, 1);  // already on: nothing more
    }

    // Asked for, the switch is turned on off the calling thread and its reading back is the answer;
    // before the first reading is in, that reading is awaited first.
    void aRequestIsReadBack_data()
    {
        QTest::addColumn<bool>("settled");
        QTest::addColumn<bool>("readingSays");
        QTest::addColumn<bool>("switchTakes");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<int>("switchedOn");
        // readingSays is false here, so a call to readAccessibility after the switch would set
        // `enabled` back to false and fail the last check. The answer has to come from
        // accessibilityEnabled.
        QTest::newRow("off, switched on") << true << false << true << true << 1;
        QTest::newRow("off, the desktop refuses") << true << false << false << false << 1;
        // The reading turns `enabled` on, so nothing is left to switch. switchTakes is false to
        // catch a needless switch, which would turn `enabled` off again as well as raise the
        // count.
        QTest::newRow("first reading still out, says on") << false << true << false << true << 0;
        QTest::newRow("first reading still out, says off") << false << false << true << true << 1;
    }
    void aRequestIsReadBack()
    {
        QFETCH(bool, settled);
        QFETCH(bool, readingSays);
        QFETCH(bool, switchTakes);
        QFETCH(bool, granted);
        QFETCH(int, switchedOn);
        std::atomic<bool> enabled = false;
        std::atomic<bool> isSettled = settled;
        std::atomic<int> switches = 0;
        std::atomic<QThread*> switchedOnThread{nullptr};
        LinuxPermissionService service({.accessibilityEnabled = [&] { return enabled.load(); },
                                        .accessibilitySettled = [&] { return isSettled.load(); },
                                        .readAccessibility =
                                            [&] {
                                                return QtConcurrent::run([&] {
                                                    // The value is stored before the settled flag, so
                                                    // whoever sees isSettled true also sees the reading.
                                                    enabled = readingSays;
                                                    isSettled = true;
                                                    return readingSays;
                                                });
                                            },
                                        .enableAccessibility = [&] {
                                            return QtConcurrent::run([&] {
                                                switchedOnThread = QThread::currentThread();
                                                ++switches;
                                                enabled = switchTakes;
                                                return switchTakes;
                                            });
                                        }});
        QCOMPARE(QCoro::waitFor(service.requestAccessibility()), granted);
        QCOMPARE(switches.load(), switchedOn);
        // Without a switch the pointer stays null and the comparison would pass without proving
        // anything.
        if (switchedOn)
            QVERIFY(switchedOnThread.load() != QThread::currentThread());
        QCOMPARE(service.accessibilityAuthorized(false), granted);
    }

    void withoutProbesNothingIsGranted()
    {
        // With no probes set, the answers are no even where the call asks for access.
        LinuxPermissionService service({});
        QVERIFY(!QCoro::waitFor(service.microphoneAuthorized()));
        QVERIFY(!service.accessibilityAuthorized(true));
        QVERIFY(!QCoro::waitFor(service.requestAccessibility()));
    }
};

QTEST_GUILESS_MAIN(PermissionsTest)
#include "tst_permissions.moc"
