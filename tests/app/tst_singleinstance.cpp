#include "app/platform/SingleInstance.h"

#include "HeadlessDesktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace sovri;

namespace {

struct Launch {
    int exitCode = -1;
    QString output;
    QString errors;
    qint64 milliseconds = 0;
};

// Runs a second launch to its end while this process keeps answering on the bus.
Launch launch(const QStringList& arguments, const QStringList& environment = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(SOVRI_TEST_LAUNCH), arguments);
    Launch result;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.milliseconds = clock.elapsed();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool nameIsTaken()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::serviceName);
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondLaunchBringsTheFirstForward_data();
    void secondLaunchBringsTheFirstForward();
    void aBusyFirstInstanceStillEndsTheSecondLaunch();
    void fixtureRunsTakeNoName();
    void noSessionBusMeansNoGuard();
};

void SingleInstanceTest::secondLaunchBringsTheFirstForward_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<bool>("probeNotice");
    QTest::newRow("plain") << QStringList() << "" << false;
    QTest::newRow("startup id") << QStringList() << "sovri-launch-42_TIME1234" << false;
    QTest::newRow("delivery probe")
        << QStringList{QStringLiteral("--sovri-delivery-probe-token"), QStringLiteral("5B4D3C1E-0000-4000-8000-000000000001")}
        << "" << true;
}

void SingleInstanceTest::secondLaunchBringsTheFirstForward()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QStringList, arguments);
    QFETCH(QString, startupId);
    QFETCH(bool, probeNotice);

    SingleInstance first;
    QSignalSpy activated(&first, &SingleInstance::activated);
    QCOMPARE(first.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);
    QVERIFY(nameIsTaken());

    const Launch second = launch(arguments, {QStringLiteral("DESKTOP_STARTUP_ID=") + startupId});
    QCOMPARE(second.exitCode, 0);
    // Only a hang is a fault here; how fast a process starts is the machine's business.
    QVERIFY2(second.milliseconds < 10000, qPrintable(QString::number(second.milliseconds)));
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(activated.constFirst().constFirst().toString(), startupId);
    QCOMPARE(second.errors.contains(QLatin1String("delivery probe was not armed")), probeNotice);
}

void SingleInstanceTest::aBusyFirstInstanceStillEndsTheSecondLaunch()
{
    SOVRI_REQUIRE_DESKTOP();
    SingleInstance first;
    QSignalSpy activated(&first, &SingleInstance::activated);
    QCOMPARE(first.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);

    // This thread does not answer while the launch runs, as a first instance busy migrating.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOVRI_TEST_ACTIVATION_TIMEOUT"), QStringLiteral("300"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SOVRI_TEST_LAUNCH), {});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Once free again it comes forward all the same.
    QTRY_COMPARE(activated.count(), 1);
}

void SingleInstanceTest::fixtureRunsTakeNoName()
{
    SOVRI_REQUIRE_DESKTOP();
    QProcessEnvironment fixture;
    fixture.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
    SingleInstance run;
    QCOMPARE(run.claim(fixture, {}), SingleInstance::Claim::unguarded);
    QVERIFY(!nameIsTaken());
    // Another fixture run beside it goes on too.
    const Launch other = launch({}, {QStringLiteral("SOVRI_FIXTURE_MODE=1")});
    QCOMPARE(other.exitCode, 4);
    QVERIFY(!nameIsTaken());
    // And the name is free for a real launch afterwards.
    SingleInstance real;
    QCOMPARE(real.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);
}

void SingleInstanceTest::noSessionBusMeansNoGuard()
{
    SOVRI_REQUIRE_DESKTOP();
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + QDir::tempPath() + QStringLiteral("/sovri-no-such-bus"), QStringLiteral("nowhere"));
    QVERIFY(!nowhere.isConnected());
    SingleInstance guard(nowhere);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no session bus")));
    QCOMPARE(guard.claim(QProcessEnvironment(), {}), SingleInstance::Claim::unguarded);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    // A launch without a bus runs unguarded beside one that holds the name.
    SingleInstance first;
    QCOMPARE(first.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);
    const Launch lone = launch({}, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/sovri-bus")});
    QCOMPARE(lone.exitCode, 4);
    QVERIFY(lone.errors.contains(QLatin1String("no session bus")));
}

SOVRI_DESKTOP_TEST_MAIN(SingleInstanceTest, sovri::HeadlessDesktop::Options{.dbus = true})
#include "tst_singleinstance.moc"
