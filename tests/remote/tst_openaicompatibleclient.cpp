/*
 * Pins down how the HTTP client checks its endpoint, builds a request, turns status codes and
 * transport failures into error kinds, and decodes a reply. Tests with traffic start a scripted
 * server, run the client to its end through settle(), and then look at both the result and the
 * requests the server recorded. Address building, decoding, the redirect rule and the choice
 * between cancellation and timeout are also called directly, without a network. In the data tables
 * an empty optional kind stands for success.
 */
#include "ScriptedHTTPServer.h"
#include "tests/support/Settle.h"

#include "core/model/ai/RemoteProviderConfiguration.h"
#include "intelligence/SovriIntelligence.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace sovri;
using Kind = OpenAICompatibleRuntimeError::Kind;

Q_DECLARE_METATYPE(Kind)

namespace {

// keyNeverLeaks() also searches for the middle part by itself, so that a key printed in part is
// noticed. Change both together.
const QString kKey = QStringLiteral("sk-test-5f1e0c9a-secret");
// The blanks around the content show that the client trims it, and the model name differs from the
// configured one, so a test can tell which of the two was returned.
const QByteArray kOK = R"({"model":"served-model","choices":[{"message":{"role":"assistant","content":" 你好 "},"finish_reason":"stop"}],"usage":{"prompt_tokens":12,"completion_tokens":3}})";

// A valid endpoint with limits wide enough not to interfere; tests that are about a limit
// overwrite the field.
OpenAICompatibleEndpoint endpointFor(const QByteArray& base, const QString& provider = QStringLiteral("openAI"))
{
    OpenAICompatibleEndpoint endpoint;
    endpoint.providerIdentifier = provider;
    endpoint.baseURL = QString::fromUtf8(base);
    endpoint.modelIdentifier = QStringLiteral("configured-model");
    // In seconds, like resourceTimeout.
    endpoint.requestTimeout = 60;
    endpoint.resourceTimeout = 120;
    // Exactly 2 MiB, 2 x 1024 x 1024. sizeCap() tests this number and the one above it.
    endpoint.maximumResponseBytes = 2'097'152;
    return endpoint;
}

// Text that is not a JSON object gives an empty object, so an error in an expected value shows up
// as a failed comparison.
QJsonObject jsonObject(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The quotes and the non-ASCII characters in the second message check that content survives JSON
// escaping and UTF-8 encoding.
QList<OpenAICompatibleMessage> twoMessages()
{
    return {{OpenAICompatibleMessage::Role::system, QStringLiteral("system prompt")},
            {OpenAICompatibleMessage::Role::user, QStringLiteral("用户 \"内容\"")}};
}

// What call() makes of a settled request: completion is filled on success, failure on an error.
struct Outcome {
    std::optional<OpenAICompatibleCompletion> completion;
    std::optional<Kind> failure;
};

// Sends the two standard messages and waits for the end. An error of a foreign type becomes
// Kind(-1), which matches no expected kind; left empty, it would pass for success.
Outcome call(const OpenAICompatibleHTTPClient& client, CancellationToken token = CancellationToken::none(),
             qint64 maxTokens = 768)
{
    const Settled<OpenAICompatibleCompletion> settled = settle(client.complete(twoMessages(), maxTokens, std::move(token)));
    Outcome outcome;
    outcome.completion = settled.value;
    if (const auto error = settled.errorAs<OpenAICompatibleRuntimeError>())
        outcome.failure = error->kind();
    else if (settled.error)
        outcome.failure = Kind(-1);
    return outcome;
}

// The constructor does the checking, so building a client is enough and nothing is sent. An
// exception of another type is not caught and reaches the test.
std::optional<Kind> creationFailure(const OpenAICompatibleEndpoint& endpoint, const QString& key)
{
    try {
        OpenAICompatibleHTTPClient client(endpoint, key);
        return std::nullopt;
    } catch (const OpenAICompatibleRuntimeError& error) {
        return error.kind();
    }
}

// A valid reply padded with spaces inside the JSON to exactly `size` bytes.
QByteArray replyOfSize(qint64 size)
{
    QByteArray body = R"({"choices":[{"message":{"content":"OK"}}]})";
    // Whitespace is allowed after the opening brace, so the reply stays valid JSON. The unpadded
    // body has 42 bytes: for 2,097,152 bytes, 2,097,110 spaces go in. A size below 42 is not
    // supported.
    body.insert(1, QByteArray(size - body.size(), ' '));
    return body;
}

}  // namespace

// The tests with traffic build their own server and client for every row, so no connection, cookie
// or recorded request carries over from one to the next.
class OpenAICompatibleClientTest : public QObject {
    Q_OBJECT

private slots:
    void creationChecksInOrder_data();
    void creationChecksInOrder();
    void chatCompletionsAddress_data();
    void chatCompletionsAddress();
    void requestLineHeadersAndBody_data();
    void requestLineHeadersAndBody();
    void refusesBadArgumentsWithoutTraffic();
    void statusTable_data();
    void statusTable();
    void sizeCap_data();
    void sizeCap();
    void redirects_data();
    void redirects();
    void sameOriginRule_data();
    void sameOriginRule();
    void stallTimesOut_data();
    void stallTimesOut();
    void cancellationMidBody();
    void cancellationWinsOverTimeout();
    void refusesCookies();
    void decoding_data();
    void decoding();
    void connectionProbe();
    void keyNeverLeaks();
};

// Rows with several faults at once show the order of the checks: the key comes first, then the
// model, then the address.
void OpenAICompatibleClientTest::creationChecksInOrder_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("key");
    QTest::addColumn<std::optional<Kind>>("expected");

    const QString good = QStringLiteral("https://api.example.com/v1");
    QTest::newRow("valid") << good << "m" << " key\n" << std::optional<Kind>();
    // All three values are bad here, yet the missing key is what gets reported.
    QTest::newRow("blank key before anything") << "ftp://x" << " " << " \t\n" << std::optional(Kind::missingCredential);
    QTest::newRow("blank model before the address") << "ftp://x" << " \n" << "k" << std::optional(Kind::invalidRequest);
    // Plain http is accepted for the loopback hosts in these three rows, whatever the port.
    QTest::newRow("http localhost") << "http://localhost:8080/v1" << "m" << "k" << std::optional<Kind>();
    QTest::newRow("http 127.0.0.1 any port") << "http://127.0.0.1:1" << "m" << "k" << std::optional<Kind>();
    QTest::newRow("http ipv6 loopback") << "http://[::1]:8080" << "m" << "k" << std::optional<Kind>();
    // A short form of the loopback address, which is refused all the same: the host has to be
    // written in one of the accepted ways.
    QTest::newRow("http 127.1") << "http://127.1" << "m" << "k" << std::optional(Kind::insecureEndpoint);
    QTest::newRow("http other host") << "http://api.example.com" << "m" << "k" << std::optional(Kind::insecureEndpoint);
    // The next three addresses use https, so it is the extra part of the address that gets them
    // refused.
    QTest::newRow("query") << "https://api.example.com/v1?x=1" << "m" << "k" << std::optional(Kind::invalidEndpoint);
    QTest::newRow("fragment") << "https://api.example.com/v1#x" << "m" << "k" << std::optional(Kind::invalidEndpoint);
    QTest::newRow("user info") << "https://u:p@api.example.com" << "m" << "k" << std::optional(Kind::invalidEndpoint);
    // Without a scheme there is no host to judge, so this is an invalid address, not an insecure
    // one.
    QTest::newRow("not a URL") << "api.example.com" << "m" << "k" << std::optional(Kind::invalidEndpoint);
}

void OpenAICompatibleClientTest::creationChecksInOrder()
{
    QFETCH(QString, base);
    QFETCH(QString, model);
    QFETCH(QString, key);
    QFETCH(std::optional<Kind>, expected);
    OpenAICompatibleEndpoint endpoint = endpointFor(base.toUtf8());
    endpoint.modelIdentifier = model;
    QCOMPARE(creationFailure(endpoint, key), expected);
}

// The suffix is appended unless the path already ends in it, ignoring case and a closing slash.
void OpenAICompatibleClientTest::chatCompletionsAddress_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no path") << "https://h.example" << "https://h.example/chat/completions";
    QTest::newRow("/api") << "https://h.example/api" << "https://h.example/api/chat/completions";
    // The closing slash must not lead to a double slash in the result.
    QTest::newRow("/api/") << "https://h.example/api/" << "https://h.example/api/chat/completions";
    // A complete address is passed through unchanged, with its capitals and its closing slash.
    QTest::newRow("already complete, any case") << "https://h.example/Api/Chat/Completions/"
                                                << "https://h.example/Api/Chat/Completions/";
    // The last segment alone is not enough to count as complete, so the whole suffix is appended.
    QTest::newRow("/completions only") << "https://h.example/completions"
                                       << "https://h.example/completions/chat/completions";
    QTest::newRow("port kept") << "http://127.0.0.1:8080/v1" << "http://127.0.0.1:8080/v1/chat/completions";
}

void OpenAICompatibleClientTest::chatCompletionsAddress()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(OpenAICompatibleHTTPClient::buildChatCompletionsURL(base).toString(), expected);
}

// The provider name decides about the extra thinking field and is compared without regard to case.
void OpenAICompatibleClientTest::requestLineHeadersAndBody_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<bool>("thinking");
    QTest::newRow("deepSeek") << "deepSeek" << true;
    QTest::newRow("DEEPSEEK") << "DEEPSEEK" << true;
    QTest::newRow("openAI") << "openAI" << false;
    QTest::newRow("gemini") << "gemini" << false;
    QTest::newRow("custom") << "custom" << false;
}

void OpenAICompatibleClientTest::requestLineHeadersAndBody()
{
    QFETCH(QString, provider);
    QFETCH(bool, thinking);
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json(kOK); });
    // A base with a path shows in the request line that the suffix was joined to it and did not
    // replace it.
    OpenAICompatibleEndpoint endpoint = endpointFor(server.base("/api"), provider);
    // The model name has to arrive with its blanks, while those around the key are removed. The
    // expected values below depend on this difference.
    endpoint.modelIdentifier = QStringLiteral(" spaced-model ");
    const OpenAICompatibleHTTPClient client(endpoint, QStringLiteral("  ") + kKey + QStringLiteral("\n"));
    const Outcome outcome = call(client);
    QVERIFY(outcome.completion);

    // One call makes one request; a silent retry would show up here.
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().constFirst();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/api/chat/completions"));
    QCOMPARE(request.version, QByteArray("HTTP/1.1"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    QCOMPARE(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    QCOMPARE(request.header("Cache-Control"), QByteArray("no-store"));
    QCOMPARE(request.header("Pragma"), QByteArray("no-cache"));
    QVERIFY(!request.hasHeader("Cookie"));

    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(u"model").toString(), QStringLiteral(" spaced-model "));
    // The default of -1 keeps a missing temperature from being read as 0.
    QCOMPARE(body.value(u"temperature").toDouble(-1), 0.0);
    // 768 is the default that call() passes as the token limit.
    QCOMPARE(body.value(u"max_tokens").toInteger(), 768);
    const QJsonArray messages = body.value(u"messages").toArray();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject(), jsonObject(R"({"role":"system","content":"system prompt"})"));
    QCOMPARE(messages.at(1).toObject().value(u"role").toString(), QStringLiteral("user"));
    QCOMPARE(messages.at(1).toObject().value(u"content").toString(), twoMessages().at(1).content);
    QCOMPARE(body.contains(u"thinking"), thinking);
    if (thinking)
        QCOMPARE(body.value(u"thinking").toObject(), jsonObject(R"({"type":"disabled"})"));
    // Model, temperature, max_tokens and messages make four fields, and thinking is the fifth. The
    // count catches a field that no check above mentions.
    QCOMPARE(body.size(), thinking ? 5 : 4);
}

// A token limit of 0 and an empty message list are both refused before anything goes over the
// network.
void OpenAICompatibleClientTest::refusesBadArgumentsWithoutTraffic()
{
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json(kOK); });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    QCOMPARE(call(client, CancellationToken::none(), 0).failure, std::optional(Kind::invalidRequest));
    // call() sends two messages, so the empty list needs a direct call.
    const auto empty = settle(client.complete({}, 16)).errorAs<OpenAICompatibleRuntimeError>();
    QVERIFY(empty);
    QCOMPARE(empty->kind(), Kind::invalidRequest);
    QVERIFY(server.requests().isEmpty());
}

// Only a 2xx status leads to decoding; any other decides the kind by its number, whatever the body
// says.
void OpenAICompatibleClientTest::statusTable_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<Kind>>("expected");
    // Gives the failing statuses a plausible error body, so that the kind has to come from the
    // status.
    const QByteArray error = R"({"error":{"message":"the service's own words"}})";
    QTest::newRow("200") << 200 << kOK << std::optional<Kind>();
    QTest::newRow("201") << 201 << kOK << std::optional<Kind>();
    // The status is a success, but an empty body cannot be decoded.
    QTest::newRow("204 empty body") << 204 << QByteArray() << std::optional(Kind::invalidResponse);
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << std::optional(Kind::invalidResponse);
    // The answer has no Location header, so there is nothing to follow, and it is reported as a
    // blocked redirect.
    QTest::newRow("300") << 300 << error << std::optional(Kind::redirectBlocked);
    for (int status : {400, 409, 422})
        QTest::addRow("%d", status) << status << error << std::optional(Kind::invalidRequest);
    for (int status : {401, 403})
        QTest::addRow("%d", status) << status << error << std::optional(Kind::authenticationFailed);
    QTest::newRow("402") << 402 << error << std::optional(Kind::paymentRequired);
    QTest::newRow("404") << 404 << error << std::optional(Kind::modelUnavailable);
    // 408 and 504 mean that a peer ran out of time, so they share the kind of the client's own
    // timeout.
    for (int status : {408, 504})
        QTest::addRow("%d", status) << status << error << std::optional(Kind::timedOut);
    QTest::newRow("429") << 429 << error << std::optional(Kind::rateLimited);
    // 599 is the upper end of the server errors; 600 in the last group lies just outside.
    for (int status : {500, 502, 503, 599})
        QTest::addRow("%d", status) << status << error << std::optional(Kind::serviceUnavailable);
    // Codes without a mapping of their own, within the 4xx range and above 599, count as an
    // invalid response.
    for (int status : {405, 418, 451, 600, 799})
        QTest::addRow("%d", status) << status << error << std::optional(Kind::invalidResponse);
}

void OpenAICompatibleClientTest::statusTable()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(std::optional<Kind>, expected);
    ScriptedHTTPServer server;
    // Captures the row's values by reference, which holds because call() finishes before they go
    // out of scope.
    server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(body, status); });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    const Outcome outcome = call(client);
    QCOMPARE(outcome.failure, expected);
    // The completion exists only for the success rows, so it must not be read for the others.
    if (!expected)
        QCOMPARE(outcome.completion->text, QStringLiteral("你好"));
}

// Tries the exact limit and one byte more, once with a declared length and once without. The limit
// itself is still allowed.
void OpenAICompatibleClientTest::sizeCap_data()
{
    QTest::addColumn<bool>("declares");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<std::optional<Kind>>("expected");
    QTest::newRow("declared 2097152") << true << qint64(2'097'152) << std::optional<Kind>();
    QTest::newRow("declared 2097153") << true << qint64(2'097'153) << std::optional(Kind::responseTooLarge);
    QTest::newRow("streamed 2097152") << false << qint64(2'097'152) << std::optional<Kind>();
    QTest::newRow("streamed 2097153") << false << qint64(2'097'153) << std::optional(Kind::responseTooLarge);
}

void OpenAICompatibleClientTest::sizeCap()
{
    QFETCH(bool, declares);
    QFETCH(qint64, size);
    QFETCH(std::optional<Kind>, expected);
    ScriptedHTTPServer server;
    server.setHandler([&](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(replyOfSize(size));
        // Without a declared length the size is known only by counting the bytes as they arrive,
        // so this is the second way into the limit.
        response.declaresLength = declares;
        return response;
    });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    const Outcome outcome = call(client);
    QCOMPARE(outcome.failure, expected);
    if (!expected)
        QCOMPARE(outcome.completion->text, QStringLiteral("OK"));
}

// The placeholder %1 stands for the server's port, which is not known until the test runs.
void OpenAICompatibleClientTest::redirects_data()
{
    QTest::addColumn<QByteArray>("location");
    QTest::addColumn<bool>("followed");
    QTest::newRow("same origin, absolute") << QByteArray("http://127.0.0.1:%1/moved/chat/completions") << true;
    QTest::newRow("same origin, relative") << QByteArray("/moved/chat/completions") << true;
    // The name leads to the same machine, but the origin is compared as written, so it counts as
    // foreign.
    QTest::newRow("other host name") << QByteArray("http://localhost:%1/moved/chat/completions") << false;
    QTest::newRow("other port") << QByteArray("http://127.0.0.1:1/moved/chat/completions") << false;
}

void OpenAICompatibleClientTest::redirects()
{
    QFETCH(QByteArray, location);
    QFETCH(bool, followed);
    ScriptedHTTPServer server;
    // Leaves the rows without a placeholder as they are.
    location.replace("%1", QByteArray::number(server.port()));
    server.setHandler([&](const RecordedRequest& request) {
        // The target of the redirect gives the real answer; any other path redirects to it, so a
        // followed redirect makes exactly two requests.
        if (request.target.startsWith("/moved"))
            return ScriptedResponse::json(kOK);
        // 307 requires the method and the body to be repeated, which is what the followed branch
        // compares.
        ScriptedResponse response = ScriptedResponse::json("", 307);
        response.headers.append({QByteArray("Location"), location});
        // Qt 6.4 sometimes sends the first request a second time when the redirect answer leaves
        // its connection open; a closed connection keeps the exchange deterministic.
        response.declaresLength = false;
        return response;
    });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    const Outcome outcome = call(client);
    if (followed) {
        // No failure maps to -1, and comparing as int prints the number of an unexpected kind.
        QCOMPARE(int(outcome.failure.value_or(Kind(-1))), -1);
        QCOMPARE(server.requests().size(), 2);
        const RecordedRequest& second = server.requests().at(1);
        QCOMPARE(second.method, QByteArray("POST"));
        // The key goes along again because the origin has not changed.
        QCOMPARE(second.header("Authorization"), "Bearer " + kKey.toUtf8());
        QCOMPARE(second.body, server.requests().at(0).body);
    } else {
        QCOMPARE(outcome.failure, std::optional(Kind::redirectBlocked));
        // The redirect is stopped before a second request goes out. In the row with the other host
        // name that request would have reached this same server and been counted.
        QCOMPARE(server.requests().size(), 1);
    }
}

// An origin is the scheme, the host and the port together; a difference in one of them is enough
// to refuse.
void OpenAICompatibleClientTest::sameOriginRule_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("allowed");
    const QString from = QStringLiteral("https://api.example.com/v1/chat/completions");
    // 443 is the default port of https, and host names ignore case, so both addresses have the
    // same origin.
    QTest::newRow("same host in capitals with 443") << from << "https://API.EXAMPLE.COM:443/v2" << true;
    // A relative target is resolved against the address it came from and so stays within its
    // origin.
    QTest::newRow("relative") << from << "/v2/chat/completions" << true;
    QTest::newRow("to http") << from << "http://api.example.com/v1" << false;
    QTest::newRow("other host") << from << "https://other.example.com/v1" << false;
    QTest::newRow("port 8443") << from << "https://api.example.com:8443/v1" << false;
    // When either address is missing there is nothing to compare, and the answer is no.
    QTest::newRow("empty target") << from << "" << false;
    QTest::newRow("no origin") << "" << "https://api.example.com/v1" << false;
}

void OpenAICompatibleClientTest::sameOriginRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, allowed);
    QCOMPARE(SameOriginRedirectPolicy::allowsRedirect(QUrl(from), QUrl(to)), allowed);
}

// The server falls silent either before the first byte or in the middle of the body. Both have to
// end in the same kind.
void OpenAICompatibleClientTest::stallTimesOut_data()
{
    QTest::addColumn<bool>("afterHead");
    QTest::newRow("no head") << false;
    QTest::newRow("head and part of the body") << true;
}

void OpenAICompatibleClientTest::stallTimesOut()
{
    QFETCH(bool, afterHead);
    ScriptedHTTPServer server;
    server.setHandler([&](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(kOK);
        response.silent = !afterHead;
        // Has no effect in the silent row, because the server checks silent first.
        response.stallAfter = 10;
        return response;
    });
    OpenAICompatibleEndpoint endpoint = endpointFor(server.base());
    endpoint.requestTimeout = 0.1;  // raised to the floor of one second
    endpoint.resourceTimeout = 0;
    const OpenAICompatibleHTTPClient client(endpoint, kKey);
    QCOMPARE(call(client).failure, std::optional(Kind::timedOut));
}

// Cancels while the client has the head and ten bytes of the body and is waiting for the rest.
void OpenAICompatibleClientTest::cancellationMidBody()
{
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(kOK);
        response.stallAfter = 10;
        return response;
    });
    // The copy in the lambda and the one given to the client have to share their state, or
    // cancelling the first would not end the call.
    CancellationToken token;
    // The timer starts once the partial answer is written, and the 100 ms give the client time to
    // read it, so the cancellation falls into the body.
    server.afterResponse = [token] { QTimer::singleShot(100, [token] { token.cancel(); }); };
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    QCOMPARE(call(client, token).failure, std::optional(Kind::cancelled));
}

void OpenAICompatibleClientTest::cancellationWinsOverTimeout()
{
    // Our timer has marked the exchange as timed out and the transport reports a timeout, all while
    // the caller cancels: the caller learns of its cancellation.
    QCOMPARE(ChatCompletionExchange::transportFailure(true, true, QNetworkReply::TimeoutError), Kind::cancelled);
    // The flags are cancelled and timed out, in that order. Aborting the reply makes the transport
    // report a cancellation, so the timer's mark has to outweigh the transport's word.
    QCOMPARE(ChatCompletionExchange::transportFailure(false, true, QNetworkReply::OperationCanceledError),
             Kind::timedOut);
    // With neither flag set, a timeout noticed by the transport itself still counts as one.
    QCOMPARE(ChatCompletionExchange::transportFailure(false, false, QNetworkReply::TimeoutError), Kind::timedOut);
    // A refused connection is neither a cancellation nor a timeout and falls to the general
    // network kind.
    QCOMPARE(ChatCompletionExchange::transportFailure(false, false, QNetworkReply::ConnectionRefusedError),
             Kind::networkUnavailable);

    // Live: the inactivity timer fires a moment after the caller cancelled.
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(kOK);
        response.stallAfter = 10;
        return response;
    });
    CancellationToken token;
    // Aims about 5 ms ahead of the limit of one second. A coarse timer may be off by 5 percent,
    // some 50 ms here, and could fire after the limit, hence the precise one.
    server.afterResponse = [token] { QTimer::singleShot(995, Qt::PreciseTimer, [token] { token.cancel(); }); };
    OpenAICompatibleEndpoint endpoint = endpointFor(server.base());
    endpoint.requestTimeout = 1;
    const OpenAICompatibleHTTPClient client(endpoint, kKey);
    QCOMPARE(call(client, token).failure, std::optional(Kind::cancelled));
}

// Both calls go through the same client, because a cookie kept from the first answer would be sent
// with the second request.
void OpenAICompatibleClientTest::refusesCookies()
{
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(kOK);
        // The path covers the whole server, so a client that stored the cookie would have to send
        // it back.
        response.headers.append({QByteArray("Set-Cookie"), QByteArray("session=tracked; Path=/")});
        return response;
    });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    QVERIFY(call(client).completion);
    QVERIFY(call(client).completion);
    QCOMPARE(server.requests().size(), 2);
    QVERIFY(!server.requests().at(1).hasHeader("Cookie"));
}

// Wrong types in choices, content or model make a reply invalid, while trouble in usage or
// finish_reason is tolerated. In rows that fail, the text, model, tokens and truncated columns are
// not compared. The word fallback is the model name that decoding() passes in.
void OpenAICompatibleClientTest::decoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<std::optional<Kind>>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("model");
    QTest::addColumn<std::optional<AITokenUsage>>("tokens");
    QTest::addColumn<bool>("truncated");
    const std::optional<AITokenUsage> none;

    // The texts of the parts are joined without a separator, and a part without text is passed
    // over.
    QTest::newRow("parts") << QByteArray(R"({"choices":[{"message":{"content":[{"text":"Hel"},{"type":"image"},{"text":"lo"}]}}]})")
                           << std::optional<Kind>() << "Hello" << "fallback" << none << false;
    QTest::newRow("part with null text") << QByteArray(R"({"choices":[{"message":{"content":[{"text":null},{"text":"x"}]}}]})")
                                         << std::optional<Kind>() << "x" << "fallback" << none << false;
    // A null text is skipped as in the row above, but a number is a type error.
    QTest::newRow("part text a number") << QByteArray(R"({"choices":[{"message":{"content":[{"text":1}]}}]})")
                                        << std::optional(Kind::invalidResponse) << "" << "" << none << false;
    // The shape is right and nothing is left after trimming, so the reply is empty, not invalid.
    QTest::newRow("blank string") << QByteArray("{\"choices\":[{\"message\":{\"content\":\" \\n\\t \"}}]}")
                                  << std::optional(Kind::emptyResponse) << "" << "" << none << false;
    QTest::newRow("no choices") << QByteArray(R"({"choices":[]})") << std::optional(Kind::emptyResponse) << "" << ""
                                << none << false;
    QTest::newRow("choices missing") << QByteArray(R"({"model":"m"})") << std::optional(Kind::invalidResponse) << ""
                                     << "" << none << false;
    QTest::newRow("null content") << QByteArray(R"({"choices":[{"message":{"content":null}}]})")
                                  << std::optional(Kind::invalidResponse) << "" << "" << none << false;
    QTest::newRow("object content") << QByteArray(R"({"choices":[{"message":{"content":{}}}]})")
                                    << std::optional(Kind::invalidResponse) << "" << "" << none << false;
    // All choices have to be well formed, even though the text comes from the first.
    QTest::newRow("second choice without message")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}},{"index":1}]})")
        << std::optional(Kind::invalidResponse) << "" << "" << none << false;
    QTest::newRow("model null") << QByteArray(R"({"model":null,"choices":[{"message":{"content":"a"}}]})")
                                << std::optional<Kind>() << "a" << "fallback" << none << false;
    // Only a missing or null name gives way to the fallback; an empty string is kept as it stands.
    QTest::newRow("model empty") << QByteArray(R"({"model":"","choices":[{"message":{"content":"a"}}]})")
                                 << std::optional<Kind>() << "a" << "" << none << false;
    QTest::newRow("model a number") << QByteArray(R"({"model":3,"choices":[{"message":{"content":"a"}}]})")
                                    << std::optional(Kind::invalidResponse) << "" << "" << none << false;
    // Both cache counts are present: the 30 from the details win over the 50 hits.
    QTest::newRow("cached from details")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":100,"completion_tokens":20,"prompt_tokens_details":{"cached_tokens":30},"prompt_cache_hit_tokens":50}})")
        << std::optional<Kind>() << "a" << "fallback" << std::optional(AITokenUsage(100, 20, 30)) << false;
    // The cached tokens are part of the input, so 50 hits are cut to the 10 prompt tokens. The
    // missing completion count becomes 0.
    QTest::newRow("cache hits capped by input")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":10,"prompt_cache_hit_tokens":50}})")
        << std::optional<Kind>() << "a" << "fallback" << std::optional(AITokenUsage(10, 0, 10)) << false;
    // One count is enough to report usage; the others are filled with 0.
    QTest::newRow("completion alone")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{"completion_tokens":5}})")
        << std::optional<Kind>() << "a" << "fallback" << std::optional(AITokenUsage(0, 5, 0)) << false;
    // A negative count is raised to 0 and does not spoil the valid one beside it.
    QTest::newRow("negative prompt")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":-5,"completion_tokens":2}})")
        << std::optional<Kind>() << "a" << "fallback" << std::optional(AITokenUsage(0, 2, 0)) << false;
    // The count in the details is a string and is ignored, so the 3 cache hits are used instead.
    QTest::newRow("details of the wrong type")
        << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":10,"prompt_tokens_details":{"cached_tokens":"4"},"prompt_cache_hit_tokens":3}})")
        << std::optional<Kind>() << "a" << "fallback" << std::optional(AITokenUsage(10, 0, 3)) << false;
    // Without a single count there is no usage at all, which is not the same as a usage of zeros.
    QTest::newRow("empty usage") << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":{}})")
                                 << std::optional<Kind>() << "a" << "fallback" << none << false;
    QTest::newRow("usage a string") << QByteArray(R"({"choices":[{"message":{"content":"a"}}],"usage":"x"})")
                                    << std::optional<Kind>() << "a" << "fallback" << none << false;
    // A finish reason of length is what marks the text as cut off.
    QTest::newRow("cut at the limit")
        << QByteArray(R"({"choices":[{"message":{"content":"半句"},"finish_reason":"length"}]})")
        << std::optional<Kind>() << "半句" << "fallback" << none << true;
    QTest::newRow("finish reason of the wrong type")
        << QByteArray(R"({"choices":[{"message":{"content":"a"},"finish_reason":7}]})")
        << std::optional<Kind>() << "a" << "fallback" << none << false;
}

void OpenAICompatibleClientTest::decoding()
{
    QFETCH(QByteArray, body);
    QFETCH(std::optional<Kind>, failure);
    QFETCH(QString, text);
    QFETCH(QString, model);
    QFETCH(std::optional<AITokenUsage>, tokens);
    QFETCH(bool, truncated);
    try {
        const OpenAICompatibleCompletion completion =
            OpenAICompatibleHTTPClient::decodeCompletion(body, QStringLiteral("fallback"));
        // Stops a row that expects an error from passing when no exception was thrown.
        QVERIFY2(!failure, "decoded a reply that should fail");
        // The extra parentheses keep the commas inside the braces from splitting the arguments of
        // the macro.
        QCOMPARE(completion, (OpenAICompatibleCompletion{text, model, tokens, truncated}));
    } catch (const OpenAICompatibleRuntimeError& error) {
        // For a row that expects success, failure is empty, so an unexpected error fails here and
        // its kind is compared.
        QCOMPARE(std::optional(error.kind()), failure);
    }
}

// The probe is an ordinary request with fixed content, so its prompt and token limit can be
// checked in what the server recorded.
void OpenAICompatibleClientTest::connectionProbe()
{
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json(kOK); });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    const auto settled = settle(client.test());
    QVERIFY(settled.value);
    const OpenAICompatibleHTTPClient::ConnectionProbe& probe = *settled.value;
    QVERIFY(probe.elapsed.count() > 0);
    QCOMPARE(probe.completion.text, QStringLiteral("你好"));
    // The name in the reply goes before the configured one.
    QCOMPARE(probe.completion.modelIdentifier, QStringLiteral("served-model"));
    const QJsonObject body = QJsonDocument::fromJson(server.requests().constFirst().body).object();
    QCOMPARE(body.value(u"max_tokens").toInteger(), 8);
    QCOMPARE(body.value(u"messages").toArray(),
             QJsonDocument::fromJson(R"([{"role":"user","content":"Reply exactly OK"}])").array());
}

// Collects the log output and the error texts of one success and three failures, then searches
// them all for the key.
void OpenAICompatibleClientTest::keyNeverLeaks()
{
    // Static because a message handler is a plain function pointer: the lambda cannot capture a
    // local list.
    static QStringList messages;
    messages.clear();
    // Switches on the debug output of all categories, those of Qt included, so that what the
    // network code logs is searched too.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& message) { messages.append(message); });

    ScriptedHTTPServer server;
    int status = 200;
    server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(kOK, status); });
    const OpenAICompatibleHTTPClient client(endpointFor(server.base()), kKey);
    QStringList texts;
    for (int code : {200, 401, 302, 500}) {
        // The handler reads status by reference, so each round gets its own answer from the same
        // server and client.
        status = code;
        if (const auto error = settle(client.complete(twoMessages(), 16)).errorAs<OpenAICompatibleRuntimeError>())
            texts << error->errorDescription() << QString::fromUtf8(error->what()) << error->kindName();
    }
    // Logs a configuration that holds the key, so its debug output has to leave the key out. It
    // also makes sure that there is at least one message to search.
    qDebug() << client.endpoint().baseURL << RemoteProviderConfiguration::preset(RemoteProviderKind::custom, kKey);

    // Restored before the checks, because a failing check leaves the function at once and its
    // report has to reach the normal output.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    // 200 gives no error; 401, 302 and 500 give three texts each, which makes nine. A smaller
    // number would mean that an error was missed.
    QCOMPARE(texts.size(), 9);
    QVERIFY(!messages.isEmpty());
    for (const QString& text : std::as_const(texts) + messages)
        QVERIFY2(!text.contains(kKey) && !text.contains(u"5f1e0c9a"), qPrintable(text));
}

QTEST_GUILESS_MAIN(OpenAICompatibleClientTest)
#include "tst_openaicompatibleclient.moc"
