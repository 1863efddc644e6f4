#include "linux/platform/LinuxPermissionService.h"

#include <QTest>
#include <QThread>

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
        QVERIFY(probedOn.load() && probedOn.load() != QThread::currentThread());
        // Asking shows nothing and gives the same answer.
        QCOMPARE(QCoro::waitFor(service.requestMicrophone()), available);
    }

    void accessibilityIsSwitchedOnOnlyWhenTheUserAsks()
    {
        bool enabled = false;
        int switchedOn = 0;
        LinuxPermissionService service({.accessibilityEnabled = [&] { return enabled; },
                                        .enableAccessibility = [&] { ++switchedOn; }});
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

    void withoutProbesNothingIsGranted()
    {
        LinuxPermissionService service({});
        QVERIFY(!QCoro::waitFor(service.microphoneAuthorized()));
        QVERIFY(!service.accessibilityAuthorized(true));
    }
};

QTEST_GUILESS_MAIN(PermissionsTest)
#include "tst_permissions.moc"
