/*
 * Tests the update check from its parts up to its whole. Comparing build numbers and reading a
 * feed are called directly with tables of inputs, without network. The controller is then run
 * against a scripted HTTP server on this machine, with a hand-driven timer in place of a real
 * day's wait. Checks are asynchronous: a test sets the answer, attaches its signal spies, starts
 * the controller and lets the event loop run until the awaited state or signal comes. Request and
 * timer counts then show whether checks were joined, repeated or refused.
 */
#include "tests/app/AppcastFixture.h"
#include "tests/support/ProxyEnvironment.h"

#include "app/updates/AppUpdateController.h"
#include "intelligence/local/SuspendAwareTimer.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace sovri;
using namespace sovri::appcast;
using namespace std::chrono_literals;

namespace {

// The location goes into the header as given, so a caller can pass a path such as /appcast.xml,
// which stays on the server, or a full address that leaves it.
ScriptedResponse redirectTo(const QByteArray& location)
{
    ScriptedResponse response;
    response.status = 302;
    response.headers = {{"Location", location}};
    return response;
}

// Starts from an empty environment instead of the process's own, so that a harness variable set
// around the test run cannot keep the controller from starting. Entries go in after HOME, so one
// of that name would replace it.
QProcessEnvironment environment(const QList<QPair<QString, QString>>& entries = {})
{
    QProcessEnvironment result;
    result.insert(QStringLiteral("HOME"), QDir::homePath());
    for (const auto& [name, value] : entries)
        result.insert(name, value);
    return result;
}

}  // namespace

using Respond = std::function<ScriptedResponse(const ScriptedHTTPServer&)>;
// Makes the function type known to Qt's meta-type system, through which addColumn and QFETCH store
// and fetch a row's value. The function takes the server because its port is known only once the
// test has one running.
Q_DECLARE_METATYPE(Respond)

class AppUpdateTest : public QObject {
    Q_OBJECT

    using Rig = appcast::FeedRig;

    // The greatest build stands in the middle, so that neither taking the first item nor the last
    // gives 1.2.1. Builds 118 and 119 are below the 120 that the tests compare with.
    static QList<QByteArray> newer() { return {release("118", "1.1.8"), release("121", "1.2.1"), release("119", "1.1.9")}; }

private slots:
    void dottedNumbers_data();
    void dottedNumbers();
    void feedDocuments_data();
    void feedDocuments();
    void startsOnlyOutsideFixturesAndHarnesses_data();
    void startsOnlyOutsideFixturesAndHarnesses();
    void offerFollowsEachCheck();
    void secondStartFetchesNothing();
    void refusedAnswersChangeNothing_data();
    void refusedAnswersChangeNothing();
    void sameOriginRedirectIsFollowed();
    void silentServerTimesOut();
    void feedGoesThroughTheDesktopProxy_data();
    void feedGoesThroughTheDesktopProxy();
};

// The order column is the expected result for a against b: 1 when a is greater, -1 when it is
// smaller, 0 when they are equal.
void AppUpdateTest::dottedNumbers_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "120" << "120" << 0;
    QTest::newRow("missing parts are zero") << "1.2" << "1.2.0" << 0;
    // As text 1.10 would come before 1.9, since the character 1 is below 9. By number the second
    // part is 10 against 9.
    QTest::newRow("by number, not by text") << "1.10" << "1.9" << 1;
    QTest::newRow("leading zeros") << "007.1" << "7.01" << 0;
    // The second number is 2 to the power 64 and the first is ten times that. Cut to 64 bits both
    // would become 0 and count as equal, so the comparison must not go through a machine integer.
    QTest::newRow("longer than 64 bits") << "184467440737095516160" << "18446744073709551616" << 1;
    QTest::newRow("shorter part first") << "2" << "10" << -1;
}

void AppUpdateTest::dottedNumbers()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(AppcastFeed::compareDottedNumbers(a, b), order);
    // Swapping the operands must turn the sign and nothing else. As the exact value is compared,
    // results other than -1, 0 and 1 fail too.
    QCOMPARE(AppcastFeed::compareDottedNumbers(b, a), -order);
    // These are the same for every row: empty text, letters, an empty part in the middle or at the
    // end, a sign, and digits outside ASCII, which a Unicode digit test would let through.
    for (const QString& bad : {QString(), QStringLiteral("local"), QStringLiteral("1..2"), QStringLiteral("1.2."),
                               QStringLiteral("-1"), QStringLiteral("1.2b"), QStringLiteral("١٢")})
        QVERIFY2(!AppcastFeed::isDottedNumber(bad), qPrintable(bad));
}

// Two failures are kept apart here: a document that cannot be read gives no item list at all,
// while a readable one may still hold nothing newer than build 120.
void AppUpdateTest::feedDocuments_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("newest");  // the update offered to build 120, or empty for none

    QTest::newRow("the greatest build wins") << feed(newer()) << true << "1.2.1";
    // An equal build is no update. Build 99 guards against comparing as text, where 99 would come
    // after 120.
    QTest::newRow("none newer") << feed({release("120", "1.2.0"), release("99", "0.9.9")}) << true << "";
    QTest::newRow("empty channel") << feed({}) << true << "";
    QTest::newRow("short version falls back to the build")
        << feed({"<link>https://r.example.org/x</link><sovri:version>130</sovri:version>"}) << true << "130";
    // The prefix x is bound to another namespace, so its version must not count. Matching on the
    // local name alone would offer build 999.
    QTest::newRow("versions in another namespace are not ours")
        << QByteArray(R"(<rss version="2.0" xmlns:x="urn:other"><channel><item><link>https://r.example.org/</link>)"
                      R"(<x:version>999</x:version></item></channel></rss>)")
        << true << "";
    // One unusable item does not spoil the feed: beta is passed over in spite of its high short
    // version 9.9, and 125 is still found.
    QTest::newRow("an item without a dotted build is skipped")
        << feed({release("beta", "9.9"), release("125", "1.2.5")}) << true << "1.2.5";
    QTest::newRow("not RSS") << QByteArray("<feed><entry/></feed>") << false << "";
    QTest::newRow("no channel") << QByteArray("<rss version=\"2.0\"/>") << false << "";
    // Without its last 20 bytes the document never closes properly. The parser must then give up
    // the items it has already read instead of returning a partial list.
    QTest::newRow("cut off") << feed(newer()).chopped(20) << false << "";
    QTest::newRow("not XML") << QByteArray("{\"version\": 200}") << false << "";
    // The feed behind the document type is the one that offers 1.2.1 in the first row, yet the
    // expected result is a refusal and not an offer.
    QTest::newRow("a document type is refused")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">]>") + feed(newer()) << false
        << "";
}

void AppUpdateTest::feedDocuments()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, readable);
    QFETCH(QString, newest);
    const auto items = AppcastFeed::parse(document);
    QCOMPARE(items.has_value(), readable);
    // An unreadable document was expected if this is reached, because the comparison above has
    // already ended the test otherwise. There are no items to search.
    if (!items)
        return;
    const auto update = AppcastFeed::newestUpdate(*items, QStringLiteral("120"));
    // No update gives a null string and the table holds an empty one; QString treats the two as
    // equal.
    QCOMPARE(update ? update->shortVersionString : QString(), newest);
}

// An empty variable name means that nothing is added to the environment. The address, the build
// and the environment must each permit the start; the refused rows spoil one of them at a time.
void AppUpdateTest::startsOnlyOutsideFixturesAndHarnesses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("build");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("starts");

    const QString https = QStringLiteral("https://updates.example.org/appcast.xml");
    QTest::newRow("a release build") << https << "214" << "" << "" << true;
    QTest::newRow("a dotted build number") << https << "2.1.4" << "" << "" << true;
    // Fixture mode goes by its value: 1 prevents the start and 0, in the next row, does not. The
    // two harness variables below prevent it by being present, even with an empty value.
    QTest::newRow("fixture mode") << https << "214" << "SOVRI_FIXTURE_MODE" << "1" << false;
    QTest::newRow("fixture mode off") << https << "214" << "SOVRI_FIXTURE_MODE" << "0" << true;
    QTest::newRow("the harness variable") << https << "214" << "SOVRI_TEST_HARNESS" << "" << false;
    QTest::newRow("the other harness variable") << https << "214" << "XCTestConfigurationFilePath" << "" << false;
    QTest::newRow("no feed") << "" << "214" << "" << "" << false;
    QTest::newRow("a development build") << https << "local" << "" << "" << false;
    // Plain HTTP is accepted for a loopback address but not for another host, as the next row
    // shows.
    QTest::newRow("HTTP to this machine") << "http://127.0.0.1:8123/appcast.xml" << "214" << "" << "" << true;
    QTest::newRow("HTTP elsewhere") << "http://updates.example.org/appcast.xml" << "214" << "" << "" << false;
    QTest::newRow("a file") << "file:///tmp/appcast.xml" << "214" << "" << "" << false;
}

void AppUpdateTest::startsOnlyOutsideFixturesAndHarnesses()
{
    QFETCH(QString, address);
    QFETCH(QString, build);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(bool, starts);

    AppUpdateController::Configuration configuration;
    configuration.appcastURL = QUrl(address);
    configuration.buildVersion = build;
    // The controller takes ownership of the timer, so the test keeps this shared state to see how
    // often it was started, with what delay, and to fire it.
    const auto timer = std::make_shared<ManualTimer::State>();
    AppUpdateController controller(configuration, std::make_unique<ManualTimer>(timer));
    const QProcessEnvironment env = variable.isEmpty() ? environment() : environment({{variable, value}});
    QCOMPARE(controller.shouldStartUpdater(env), starts);
    // Rows that may start end here, before start is called, so no request goes out to their
    // example addresses.
    if (starts)
        return;
    // Not started: no request, no loop, and the user's check does nothing.
    ScriptedHTTPServer server;
    QSignalSpy answers(&controller, &AppUpdateController::upToDate);
    QSignalSpy failures(&controller, &AppUpdateController::checkFailed);
    controller.start(env);
    controller.checkForUpdates();
    // Something that must not happen gives no signal to wait for, so the event loop runs for a
    // while and the counts are read afterwards.
    QTest::qWait(100);
    QVERIFY(!controller.isRunning());
    QCOMPARE(timer->starts, 0);
    QCOMPARE(answers.count() + failures.count(), 0);
    QVERIFY(server.requests().isEmpty());
}

// Takes one controller through three checks: the one made at the start, one from the timer with an
// unchanged feed, and one whose feed withdraws the offer. The signal counts add up over all three,
// so the order of the steps matters.
void AppUpdateTest::offerFollowsEachCheck()
{
    Rig rig;
    QSignalSpy available(rig.controller.get(), &AppUpdateController::updateAvailableChanged);
    QSignalSpy details(rig.controller.get(), &AppUpdateController::availableUpdateChanged);
    QSignalSpy running(rig.controller.get(), &AppUpdateController::isRunningChanged);

    rig.answer = feed(newer());
    rig.controller->start(environment());
    // Compared without waiting: the running state must have changed by the time start returns,
    // before the server's answer is in.
    QCOMPARE(running.count(), 1);
    QVERIFY(rig.controller->isRunning());
    QTRY_VERIFY(rig.controller->updateAvailable());
    QCOMPARE(rig.controller->availableVersion(), QStringLiteral("1.2.1"));
    QCOMPARE(rig.controller->releasePage(), QUrl(QStringLiteral("https://releases.example.org/sovri/1.2.1")));
    QCOMPARE(available.count(), 1);
    QCOMPARE(details.count(), 1);
    const RecordedRequest first = rig.server.requests().constFirst();
    QCOMPARE(first.method, "GET");
    QCOMPARE(first.target, "/appcast.xml");
    QVERIFY(!first.hasHeader("Cookie"));

    // The loop waits 24 hours; the same answer then notifies nobody.
    QCOMPARE(rig.timer->delay, std::chrono::milliseconds(24h));
    QVERIFY(rig.timer->fired);
    // Calling this by hand stands for the end of the 24 hours and begins the second check.
    rig.timer->fired();
    // The user's check joins the one under way, and says when it has ended.
    QSignalSpy offered(rig.controller.get(), &AppUpdateController::updateOffered);
    // No event loop has run since the timer fired, so that check is still open. Joining it keeps
    // the total at two requests; a check of its own would make it three.
    rig.controller->checkForUpdates();
    QVERIFY(offered.wait());
    QCOMPARE(rig.server.requests().size(), 2);
    QCOMPARE(available.count(), 1);
    QCOMPARE(details.count(), 1);
    QCOMPARE(rig.timer->starts, 2);

    // A feed with nothing newer takes the offer away.
    rig.answer = feed({release("120", "1.2.0")});
    rig.timer->fired();
    QTRY_VERIFY(!rig.controller->updateAvailable());
    // One change when the offer appeared and one when it went; the repeated answer in between
    // added none.
    QCOMPARE(available.count(), 2);
    QCOMPARE(rig.controller->availableVersion(), QString());
    QCOMPARE(rig.timer->starts, 3);
    QCOMPARE(rig.server.requests().size(), 3);
}

// Start is called twice before any answer can arrive and once after it. One request and one timer
// start must be all that results from the three calls.
void AppUpdateTest::secondStartFetchesNothing()
{
    Rig rig;
    rig.answer = feed(newer());
    rig.controller->start(environment());
    rig.controller->start(environment());
    QTRY_VERIFY(rig.controller->updateAvailable());
    rig.controller->start(environment());
    QTest::qWait(100);
    QCOMPARE(rig.server.requests().size(), 1);
    QCOMPARE(rig.timer->starts, 1);
}

// The kind is kept as an int and cast back in the test. Except for the server error, the rows are
// answers that a lax check could take, and those offering build 200 would visibly replace the
// offer of 1.2.1.
void AppUpdateTest::refusedAnswersChangeNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<Respond>("respond");

    using Kind = AppUpdateCheckError::Kind;
    const qint64 limit = AppcastFetch::Limits().maximumBytes;
    // An XML comment after the root element is still well-formed, so size is the reason for
    // refusal. The comment's text alone fills the limit, and its markers and the feed put the
    // document over it. The lambdas copy it because they run after this function has returned.
    QByteArray padding = "<!--" + QByteArray(limit, 'x') + "-->";
    QTest::newRow("declared over 1 MiB") << int(Kind::tooLarge) << Respond([padding](const ScriptedHTTPServer&) {
        return xml(feed({release("200", "2.0.0")}) + padding);
    });
    QTest::newRow("streamed over 1 MiB") << int(Kind::tooLarge) << Respond([padding](const ScriptedHTTPServer&) {
        ScriptedResponse response = xml(feed({release("200", "2.0.0")}) + padding);
        // With no length declared, the excess cannot be known from the headers and has to be
        // noticed while the body arrives.
        response.declaresLength = false;
        return response;
    });
    // This leads back to the same port by the name localhost, which makes it another origin. If it
    // were followed, the server would see a third request and the count at the end of the test
    // would show it.
    QTest::newRow("redirect to another origin") << int(Kind::redirectRefused) << Respond([](const ScriptedHTTPServer& server) {
        return redirectTo("http://localhost:" + QByteArray::number(server.port()) + "/appcast.xml");
    });
    QTest::newRow("redirect to https elsewhere") << int(Kind::redirectRefused) << Respond([](const ScriptedHTTPServer&) {
        return redirectTo("https://updates.example.org/appcast.xml");
    });
    QTest::newRow("a file link") << int(Kind::insecureLink) << Respond([](const ScriptedHTTPServer&) {
        return xml(feed({release("200", "2.0.0", "file:///etc")}));
    });
    // Release pages are held to a stricter rule than feeds: the rig's own feed comes over HTTP,
    // but a link of that kind fails the whole check.
    QTest::newRow("a plain HTTP link") << int(Kind::insecureLink) << Respond([](const ScriptedHTTPServer&) {
        return xml(feed({release("200", "2.0.0", "http://releases.example.org")}));
    });
    QTest::newRow("not a feed") << int(Kind::invalidFeed) << Respond([](const ScriptedHTTPServer&) {
        return xml("<html><body>maintenance</body></html>");
    });
    QTest::newRow("a server error") << int(Kind::httpStatus) << Respond([](const ScriptedHTTPServer&) {
        return ScriptedResponse::json("", 503);
    });
}

void AppUpdateTest::refusedAnswersChangeNothing()
{
    QFETCH(int, kind);
    QFETCH(Respond, respond);

    Rig rig;
    rig.answer = feed(newer());
    rig.controller->start(environment());
    QTRY_VERIFY(rig.controller->updateAvailable());
    // The spies are attached after the first offer, so their counts start from zero and stay there
    // if the refused answer changes nothing.
    QSignalSpy available(rig.controller.get(), &AppUpdateController::updateAvailableChanged);
    QSignalSpy details(rig.controller.get(), &AppUpdateController::availableUpdateChanged);
    QSignalSpy failures(rig.controller.get(), &AppUpdateController::checkFailed);
    QSignalSpy offers(rig.controller.get(), &AppUpdateController::updateOffered);

    // The handler refers to both locals. The function is declared before the rig and therefore
    // outlives the server that calls it.
    rig.server.setHandler([&](const RecordedRequest&) { return respond(rig.server); });
    rig.controller->checkForUpdates();
    QTRY_COMPARE(failures.count(), 1);
    // The failure signal carries text, so the expected text is built from the same error type. The
    // second argument is the status, which matters for the 503 row and is 0 for the others.
    const QString expected =
        AppUpdateCheckError(AppUpdateCheckError::Kind(kind), kind == int(AppUpdateCheckError::Kind::httpStatus) ? 503 : 0)
            .errorDescription();
    QCOMPARE(failures.constFirst().constFirst().toString(), expected);
    QVERIFY(rig.controller->updateAvailable());
    QCOMPARE(rig.controller->availableVersion(), QStringLiteral("1.2.1"));
    QCOMPARE(available.count(), 0);
    QCOMPARE(details.count(), 0);
    QCOMPARE(offers.count(), 0);
    // The refused redirect was not followed.
    QCOMPARE(rig.server.requests().size(), 2);
}

void AppUpdateTest::sameOriginRedirectIsFollowed()
{
    // The feed's address is the old path. The redirect's bare path resolves against it to the same
    // host and port, which is what makes it acceptable.
    Rig rig({}, "/old/appcast.xml");
    rig.server.setHandler([](const RecordedRequest& request) {
        return request.target == "/old/appcast.xml" ? redirectTo("/appcast.xml") : xml(feed(newer()));
    });
    QSignalSpy offers(rig.controller.get(), &AppUpdateController::updateOffered);
    rig.controller->start(environment());
    rig.controller->checkForUpdates();
    QTRY_COMPARE(offers.count(), 1);
    QCOMPARE(offers.constFirst().constFirst().toString(), QStringLiteral("1.2.1"));
    // The user's check joined the one already on its way.
    QCOMPARE(rig.server.requests().size(), 2);
    QCOMPARE(rig.server.requests().at(1).target, "/appcast.xml");
}

void AppUpdateTest::silentServerTimesOut()
{
    AppcastFetch::Limits limits;
    // Shortened so that the timeout falls well within the time that QTRY_COMPARE waits, five
    // seconds by default.
    limits.timeout = 300ms;
    Rig rig(limits);
    rig.server.setHandler([](const RecordedRequest&) {
        ScriptedResponse response;
        response.silent = true;
        return response;
    });
    QSignalSpy failures(rig.controller.get(), &AppUpdateController::checkFailed);
    rig.controller->start(environment());
    rig.controller->checkForUpdates();
    QTRY_COMPARE(failures.count(), 1);
    QCOMPARE(failures.constFirst().constFirst().toString(),
             AppUpdateCheckError(AppUpdateCheckError::Kind::timedOut).errorDescription());
    QVERIFY(!rig.controller->updateAvailable());
}

// An HTTPS address is reached through a proxy by asking it for a tunnel to host and port. The
// second column lists the tunnels expected, none when the host is exempt.
void AppUpdateTest::feedGoesThroughTheDesktopProxy_data()
{
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QByteArrayList>("tunnels");
    QTest::newRow("https_proxy") << QByteArray() << QByteArrayList{"updates.sovri.test:443"};
    QTest::newRow("no_proxy names the host") << QByteArray("updates.sovri.test") << QByteArrayList{};
}

void AppUpdateTest::feedGoesThroughTheDesktopProxy()
{
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArrayList, tunnels);
    ScriptedHTTPServer proxy;
    // Refusing the tunnel ends the check with a failure, and the request for it has been recorded
    // by then.
    proxy.setHandler([](const RecordedRequest&) { return ScriptedResponse::json("", 403); });
    QList<QPair<QByteArray, QByteArray>> variables{{"https_proxy", proxy.base()}, {"http_proxy", proxy.base()}};
    if (!noProxy.isEmpty())
        variables.append({"no_proxy", noProxy});
    // Set before the controller makes its request, and named so that it lives to the end of the
    // test, where the local feed is fetched under the same variables.
    const ProxyEnvironment proxyEnvironment(variables);

    AppUpdateController::Configuration configuration;
    configuration.appcastURL = QUrl(QStringLiteral("https://updates.sovri.test/appcast.xml"));
    configuration.buildVersion = QStringLiteral("120");
    AppUpdateController controller(configuration, std::make_unique<ManualTimer>(std::make_shared<ManualTimer::State>()));
    QSignalSpy failures(&controller, &AppUpdateController::checkFailed);
    controller.start(environment());
    controller.checkForUpdates();
    // Refused by the proxy, or unresolvable without it.
    QTRY_COMPARE(failures.count(), 1);
    QByteArrayList seen;
    for (const RecordedRequest& request : proxy.requests()) {
        QCOMPARE(request.method, QByteArray("CONNECT"));
        seen << request.target;
    }
    QCOMPARE(seen, tunnels);

    // A feed on this machine is fetched directly.
    Rig rig;
    rig.answer = feed(newer());
    rig.controller->start(environment());
    QTRY_VERIFY(rig.controller->updateAvailable());
    // The count has not grown from the 1 or 0 tunnels above, although http_proxy names this server
    // and the local feed is plain HTTP.
    QCOMPARE(proxy.requests().size(), tunnels.size());
}

// The generated moc code is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(AppUpdateTest)
#include "tst_updates.moc"
