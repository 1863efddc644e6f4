/*
 * Checks that one process at a time holds the application's session bus name, and that a later
 * launch hands its request to the holder and ends. The first instance lives inside the test
 * process, and later launches are real child processes or raw D-Bus calls, so this thread's event
 * loop must run for the holder to answer. Child exit codes tell the outcome: 0 for handed over, 2
 * for malformed arguments, 3 for becoming the primary, 4 for running unguarded. The tests share
 * one bus name, so each keeps its guards as locals and leaves the name free for the next.
 */
#include "app/platform/SingleInstance.h"

#include "HeadlessDesktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using namespace sovri;

namespace {

struct Launch {
    // Stays -1 when the launch was killed at the time limit, and is set to -1 when it crashed, so
    // neither can pass for one of the expected codes.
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
    // Splits at the first equals sign alone, since a value may hold more of them:
    // "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/sovri-bus" gives the value
    // "unix:path=/nonexistent/sovri-bus". The entries go over a copy of the inherited environment,
    // so an entry replaces an inherited variable of the same name.
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(SOVRI_TEST_LAUNCH), arguments);
    Launch result;
    // Polls with the event loop running instead of calling waitForFinished, which would block this
    // thread. A first instance held here could then not answer the child.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 10000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.milliseconds = clock.elapsed();
    // QProcess gives a meaningful exit code after a normal exit alone, so a crash is mapped to -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimmed because the tests compare the whole output, as in "primary\nquit", where a closing
    // line break would count as a difference. Errors are kept whole, as they are searched for a
    // part.
    result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

bool nameIsTaken()
{
    // Asks the bus itself who is registered, so the answer covers a name held by a child process
    // as well as one held here.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::serviceName);
}

// Another peer on the session bus, as a desktop's launcher would be: this process's own
// connection would be answered without the bus in between.
QDBusConnection peer()
{
    // Qt keeps connections by name, so the first call opens "peer" and later calls get the same
    // connection back.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("peer"));
}

// The first instance, held by this process, with what reached it.
struct RunningInstance {
    // Members are built in the order they are declared: the guard, then the spies that watch it,
    // then the claim. Moving the claim up would let a signal arrive before a spy is connected.
    SingleInstance guard;
    QSignalSpy requested{&guard, &SingleInstance::actionRequested};
    QSignalSpy activated{&guard, &SingleInstance::activated};
    // The claim gets an empty environment rather than this process's own. Tests must check this
    // flag before they go on, since a failed claim does not stop the construction.
    const bool claimed = guard.claim(QProcessEnvironment(), {}) == SingleInstance::Claim::primary;
};

QDBusMessage activateAction(const QVariantList& arguments)
{
    // Builds the call by hand, with no generated proxy, so that wrong argument types and counts
    // can be sent too. The types in the list decide the D-Bus signature of the call.
    QDBusMessage call = QDBusMessage::createMethodCall(SingleInstance::serviceName, SingleInstance::objectPath,
                                                       SingleInstance::interfaceName, QStringLiteral("ActivateAction"));
    call.setArguments(arguments);
    // Waited for with the event loop running: the instance that answers lives in this thread.
    const QDBusPendingCall pending = peer().asyncCall(call, 5000);
    // The wait is longer than the call's own timeout of 5000 ms, so a silent instance yields an
    // error reply before the wait gives up. The result can go unused: the reply of an unfinished
    // call is an invalid message, which matches neither type the tests compare with.
    [[maybe_unused]] const bool finished = QTest::qWaitFor([&] { return pending.isFinished(); }, 6000);
    return pending.reply();
}

}  // namespace

// A slot ending in _data fills the table for the test of the same name, which then runs once per
// row. A new row therefore gets a fresh first instance of its own.
class SingleInstanceTest : public QObject {
    Q_OBJECT

private slots:
    void secondLaunchBringsTheFirstForward_data();
    void secondLaunchBringsTheFirstForward();
    void aBusyFirstInstanceStillEndsTheSecondLaunch_data();
    void aBusyFirstInstanceStillEndsTheSecondLaunch();
    void fixtureRunsTakeNoName();
    void noSessionBusMeansNoGuard();
    void actionsReachTheRunningInstance_data();
    void actionsReachTheRunningInstance();
    void malformedActionCallsAreRefused_data();
    void malformedActionCallsAreRefused();
    void launchActionArguments_data();
    void launchActionArguments();
};

void SingleInstanceTest::secondLaunchBringsTheFirstForward_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("startupId");
    QTest::addColumn<bool>("probeNotice");
    QTest::newRow("plain") << QStringList() << "" << false;
    QTest::newRow("startup id") << QStringList() << "sovri-launch-42_TIME1234" << false;
    // The probe arguments have no effect on the hand-over: the launch still ends with 0 and brings
    // the first forward, but it must say on its error output that the probe was not armed.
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
    // Connected before the claim, so that no activation can slip by uncounted.
    QSignalSpy activated(&first, &SingleInstance::activated);
    QCOMPARE(first.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);
    QVERIFY(nameIsTaken());

    const Launch second = launch(arguments, {QStringLiteral("DESKTOP_STARTUP_ID=") + startupId});
    QCOMPARE(second.exitCode, 0);
    // Only a hang is a fault here; how fast a process starts is the machine's business.
    QVERIFY2(second.milliseconds < 10000, qPrintable(QString::number(second.milliseconds)));
    // The child may be gone before the signal has been delivered in this thread, so the count is
    // polled rather than read once.
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(activated.constFirst().constFirst().toString(), startupId);
    // Compared in both directions: the notice must appear in the probe row and must be absent from
    // the others.
    QCOMPARE(second.errors.contains(QLatin1String("delivery probe was not armed")), probeNotice);
}

void SingleInstanceTest::aBusyFirstInstanceStillEndsTheSecondLaunch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("comesForward");
    QTest::newRow("plain") << QStringList() << true;
    QTest::newRow("an action") << QStringList{QStringLiteral("--action"), QStringLiteral("toggle-dictation")} << false;
}

// The child is run directly and not through launch(), because launch() keeps the event loop
// turning and the first instance would answer at once.
void SingleInstanceTest::aBusyFirstInstanceStillEndsTheSecondLaunch()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QStringList, arguments);
    QFETCH(bool, comesForward);
    RunningInstance first;
    QVERIFY(first.claimed);

    // This thread does not answer while the launch runs, as a first instance busy migrating.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SOVRI_TEST_ACTIVATION_TIMEOUT"), QStringLiteral("300"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(SOVRI_TEST_LAUNCH), arguments);
    // Blocks this thread without running its event loop, so the request stays unanswered until the
    // child has ended.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Once free again it comes forward, or performs the action, all the same.
    QTRY_COMPARE(first.activated.count() + first.requested.count(), 1);
    // The sum was awaited first, so either signal ends the wait; this check then tells which one
    // came. The plain row gives 1 + 0 and the action row 0 + 1.
    QCOMPARE(first.activated.count(), comesForward ? 1 : 0);
    if (!comesForward)
        QCOMPARE(first.requested.constFirst().constFirst().value<ApplicationAction>(), ApplicationAction::toggleDictation);
}

void SingleInstanceTest::fixtureRunsTakeNoName()
{
    SOVRI_REQUIRE_DESKTOP();
    QProcessEnvironment fixture;
    fixture.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
    SingleInstance run;
    // The fixture run stays alive to the end of the test, so the later claim shows that an
    // unguarded run holds nothing, rather than that it let go.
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
    // A precondition: the case means nothing unless the connection has really failed.
    QVERIFY(!nowhere.isConnected());
    SingleInstance guard(nowhere);
    // Must come before the claim that logs the warning. It also demands the warning, as Qt Test
    // fails a test whose ignored message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no session bus")));
    QCOMPARE(guard.claim(QProcessEnvironment(), {}), SingleInstance::Claim::unguarded);
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));

    // A launch without a bus runs unguarded beside one that holds the name.
    SingleInstance first;
    QCOMPARE(first.claim(QProcessEnvironment(), {}), SingleInstance::Claim::primary);
    const Launch lone = launch({}, {QStringLiteral("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/sovri-bus")});
    // The name is held on the real bus, yet the child cannot see that from its dead address. It
    // ends with 4 where a launch that reached the holder would end with 0.
    QCOMPARE(lone.exitCode, 4);
    QVERIFY(lone.errors.contains(QLatin1String("no session bus")));
}

// One spelling serves both ways in: each name is sent over the bus and then given to a launch as
// --action.
void SingleInstanceTest::actionsReachTheRunningInstance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ApplicationAction>("action");
    QTest::newRow("open") << "open" << ApplicationAction::open;
    QTest::newRow("toggle-dictation") << "toggle-dictation" << ApplicationAction::toggleDictation;
    QTest::newRow("toggle-translation") << "toggle-translation" << ApplicationAction::toggleTranslation;
    QTest::newRow("paste-last-result") << "paste-last-result" << ApplicationAction::pasteLastResult;
    QTest::newRow("check-for-updates") << "check-for-updates" << ApplicationAction::checkForUpdates;
    QTest::newRow("settings") << "settings" << ApplicationAction::settings;
    QTest::newRow("quit") << "quit" << ApplicationAction::quit;
}

void SingleInstanceTest::actionsReachTheRunningInstance()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QString, name);
    QFETCH(ApplicationAction, action);
    RunningInstance first;
    QVERIFY(first.claimed);

    // The startup id travels in the platform data and must come out as the second argument of
    // actionRequested.
    const QVariantMap platformData{{QStringLiteral("desktop-startup-id"), QStringLiteral("sovri-key_TIME7")}};
    const QDBusMessage answer = activateAction({name, QVariantList(), platformData});
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(first.requested.count(), 1);
    QCOMPARE(first.requested.constFirst().at(0).value<ApplicationAction>(), action);
    QCOMPARE(first.requested.constFirst().at(1).toString(), QStringLiteral("sovri-key_TIME7"));
    // An action is not a request to come forward.
    QCOMPARE(first.activated.count(), 0);

    // The launch helper reads the same name from its argument and hands it over.
    const Launch second = launch({QStringLiteral("--action"), name});
    QCOMPARE(second.exitCode, 0);
    // The spy keeps counting from the bus call above, so the launch brings it to 2 and its action
    // is the last entry.
    QTRY_COMPARE(first.requested.count(), 2);
    QCOMPARE(first.requested.last().at(0).value<ApplicationAction>(), action);
    QCOMPARE(first.activated.count(), 0);
}

// The expected error depends on what is wrong. Arguments of the right types, a string, a list of
// variants and a map, reach the action and are refused by value as InvalidArgs. Any other
// signature matches no method and gives UnknownMethod.
void SingleInstanceTest::malformedActionCallsAreRefused_data()
{
    // An empty map still has the map type on the bus, so rows that pass it do not fail for lacking
    // platform data.
    const QVariantMap none;
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QString>("error");
    const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
    const QString unknown = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    QTest::newRow("unknown name") << QVariantList{QStringLiteral("format-disk"), QVariantList(), none} << invalid;
    QTest::newRow("name in another case") << QVariantList{QStringLiteral("Quit"), QVariantList(), none} << invalid;
    QTest::newRow("empty name") << QVariantList{QString(), QVariantList(), none} << invalid;
    QTest::newRow("a parameter given")
        << QVariantList{QStringLiteral("quit"), QVariantList{true}, none} << invalid;
    QTest::newRow("no platform data") << QVariantList{QStringLiteral("quit"), QVariantList()} << unknown;
    QTest::newRow("name only") << QVariantList{QStringLiteral("quit")} << unknown;
    // The count is right but the first type is an integer, so this is a signature mismatch and not
    // an unknown name.
    QTest::newRow("number for the name") << QVariantList{7, QVariantList(), none} << unknown;
    QTest::newRow("strings for the parameter")
        << QVariantList{QStringLiteral("quit"), QStringList{QStringLiteral("x")}, none} << unknown;
    QTest::newRow("nothing") << QVariantList() << unknown;
}

void SingleInstanceTest::malformedActionCallsAreRefused()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QVariantList, arguments);
    QFETCH(QString, error);
    RunningInstance first;
    QVERIFY(first.claimed);

    const QDBusMessage answer = activateAction(arguments);
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(answer.errorName(), error);
    // Still answering, and nothing was done: a good call after it is the only one performed.
    QCOMPARE(activateAction({QStringLiteral("open"), QVariantList(), QVariantMap()}).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(first.requested.count(), 1);
    // Had the malformed call been performed, it would have been recorded ahead of this one, so the
    // first entry must be the good call.
    QCOMPARE(first.requested.constFirst().at(0).value<ApplicationAction>(), ApplicationAction::open);
    QCOMPARE(first.activated.count(), 0);
}

void SingleInstanceTest::launchActionArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errors");
    QTest::newRow("none") << QStringList() << 3 << "primary" << "";
    QTest::newRow("an action") << QStringList{QStringLiteral("--action"), QStringLiteral("paste-last-result")} << 3
                               << "primary\npaste-last-result" << "";
    QTest::newRow("joined form") << QStringList{QStringLiteral("--action=settings")} << 3 << "primary\nsettings" << "";
    // With both quit and open given, the output names quit alone; the second --action is passed
    // over without an error.
    QTest::newRow("the first counts")
        << QStringList{QStringLiteral("--action"), QStringLiteral("quit"), QStringLiteral("--action"), QStringLiteral("open")}
        << 3 << "primary\nquit" << "";
    QTest::newRow("unknown") << QStringList{QStringLiteral("--action"), QStringLiteral("format-disk")} << 2 << ""
                             << "unknown action \"format-disk\" (known: open, toggle-dictation, toggle-translation, "
                                "paste-last-result, check-for-updates, settings, quit)";
    QTest::newRow("no name") << QStringList{QStringLiteral("--action")} << 2 << "" << "--action needs an action name";
}

// Run while no instance holds the name: the launch takes it and keeps its own action, or refuses a
// malformed one before it takes anything.
void SingleInstanceTest::launchActionArguments()
{
    SOVRI_REQUIRE_DESKTOP();
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, errors);
    QVERIFY(!nameIsTaken());
    const Launch lone = launch(arguments);
    QCOMPARE(lone.exitCode, exitCode);
    QCOMPARE(lone.output, output);
    QVERIFY2(lone.errors.contains(errors), qPrintable(lone.errors));
    // Polled because the bus drops a name when it notices that its owner's connection has closed,
    // which can be a little after the child has ended.
    QTRY_VERIFY(!nameIsTaken());

    // Beside a running instance a malformed one is refused all the same, and nothing reaches it.
    if (exitCode != 2)
        return;
    // Reached by the malformed rows alone. A well-formed launch would hand over to this instance
    // and end with 0 instead of its code in the table.
    RunningInstance first;
    QVERIFY(first.claimed);
    QCOMPARE(launch(arguments).exitCode, 2);
    // Gives a stray signal time to arrive with the event loop running. Polling for a count of 0
    // would succeed at once and prove nothing.
    QTest::qWait(100);
    QCOMPARE(first.requested.count(), 0);
    QCOMPARE(first.activated.count(), 0);
}

// The bus option is switched on because the claims and calls above need a session bus to talk to.
SOVRI_DESKTOP_TEST_MAIN(SingleInstanceTest, sovri::HeadlessDesktop::Options{.dbus = true})
#include "tst_singleinstance.moc"
