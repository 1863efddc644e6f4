/*
 * Drives the remote language model runtime against a scripted local HTTP server and checks both
 * directions: the JSON that was sent, and the value or error that came back. Bad configurations
 * are told apart by the kind of the client's error, replies by their text, model name and token
 * counts, and cancelled calls are followed through the pipeline service as well. Each call is
 * settled into a value or an exception pointer, so a failure can be compared like any other
 * result. Several handlers capture a local reply by reference, which lets one server give
 * different answers in turn; the variable has to be assigned before the call that should receive
 * it.
 */
#include "ScriptedHTTPServer.h"
#include "core/model/SovriError.h"
#include "tests/support/Settle.h"

#include "core/async/CancellationError.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/storage/memory/InMemoryAIUsageRepository.h"
#include "intelligence/SovriIntelligence.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace sovri;
using Kind = OpenAICompatibleRuntimeError::Kind;

namespace {

// The base address ends in /v1, and the runtime appends /chat/completions to it. The model name
// and key are repeated as literals in the tests below, so a change here has to be made there too.
RemoteProviderConfiguration configurationFor(const ScriptedHTTPServer& server, RemoteProviderKind provider)
{
    return RemoteProviderConfiguration(provider, QString::fromUtf8(server.base("/v1")), QStringLiteral("configured-model"),
                                       QStringLiteral("sk-runtime"), RemoteContextSharing::full());
}

// Reads the kind out of the client's own error. An exception_ptr can be examined only by
// rethrowing it, and rethrowing a null one is undefined, hence the check. No error and an error of
// another type both give nullopt, so a call that unexpectedly succeeds fails the comparison with
// an expected kind.
std::optional<Kind> failureOf(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const OpenAICompatibleRuntimeError& failure) {
        return failure.kind();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

// The class holds no state: each test builds its own runtime, and its own server where it needs
// one, so the tests do not depend on their order.
class RemoteRuntimeTest : public QObject {
    Q_OBJECT

private slots:
    void configurationChecksInOrder_data();
    void configurationChecksInOrder();
    void generateSendsBothPromptsOnce_data();
    void generateSendsBothPromptsOnce();
    void generateCarriesTheReply();
    void connectionTest();
    void connectionTestFailuresAreThrown_data();
    void connectionTestFailuresAreThrown();
    void cancelledCallIsACancellation();
    void latency();
};

void RemoteRuntimeTest::configurationChecksInOrder_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("maxTokens");
    QTest::addColumn<Kind>("expected");
    // The row that fixes the order: address, model and key are all bad here, and the address must
    // be the one reported. The other rows have a single fault each.
    QTest::newRow("empty address before the key") << "" << "" << " " << 768 << Kind::invalidEndpoint;
    QTest::newRow("address with a space") << "https://a b.example" << "m" << "k" << 768 << Kind::invalidEndpoint;
    // Whitespace alone counts as no key, so a check for an empty string would not be enough.
    QTest::newRow("blank key") << "https://api.example.com" << "m" << " \n" << 768 << Kind::missingCredential;
    QTest::newRow("empty model") << "https://api.example.com" << "" << "k" << 768 << Kind::invalidRequest;
    QTest::newRow("plain http elsewhere") << "http://api.example.com" << "m" << "k" << 768 << Kind::insecureEndpoint;
    QTest::newRow("no tokens") << "http://127.0.0.1:9" << "m" << "k" << 0 << Kind::invalidRequest;
}

void RemoteRuntimeTest::configurationChecksInOrder()
{
    QFETCH(QString, base);
    QFETCH(QString, model);
    QFETCH(QString, key);
    QFETCH(int, maxTokens);
    QFETCH(Kind, expected);
    // No server is started, since the expected errors concern the configuration and not an answer.
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration configuration(RemoteProviderKind::custom, base, model, key,
                                                    RemoteContextSharing::full());
    const auto settled = settle(runtime.generate(configuration, QStringLiteral("s"), QStringLiteral("u"), maxTokens, CancellationToken::none()));
    QCOMPARE(failureOf(settled.error), std::optional(expected));
    // testConnection takes no token limit, so the row with 0 tokens does not apply to it. For the
    // other rows both entry points must report the same kind.
    if (maxTokens > 0)
        QCOMPARE(failureOf(settle(runtime.testConnection(configuration, CancellationToken::none())).error), std::optional(expected));
}

// The thinking column says whether the request body has a field of that name; its value is not
// compared. It is expected for deepSeek and must be absent for custom.
void RemoteRuntimeTest::generateSendsBothPromptsOnce_data()
{
    QTest::addColumn<RemoteProviderKind>("provider");
    QTest::addColumn<bool>("thinking");
    QTest::newRow("deepSeek") << RemoteProviderKind::deepSeek << true;
    QTest::newRow("custom") << RemoteProviderKind::custom << false;
}

void RemoteRuntimeTest::generateSendsBothPromptsOnce()
{
    QFETCH(RemoteProviderKind, provider);
    QFETCH(bool, thinking);
    ScriptedHTTPServer server;
    server.setHandler([](const RecordedRequest&) {
        return ScriptedResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})");
    });
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    // The empty system prompt and the non-ASCII user prompt are deliberate inputs: the first must
    // not be dropped, the second must survive the trip through UTF-8 JSON.
    const auto settled = settle(runtime.generate(configurationFor(server, provider), QString(), QStringLiteral("用户"), 768, CancellationToken::none()));
    QVERIFY(settled.value);
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest& request = server.requests().constFirst();
    QCOMPARE(request.target, QByteArray("/v1/chat/completions"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer sk-runtime"));
    // Parsing the body instead of comparing bytes keeps the test independent of key order and
    // spacing.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(u"model").toString(), QStringLiteral("configured-model"));
    // toInteger gives 0 for a field that is absent or was sent as a string, so either would fail
    // here.
    QCOMPARE(body.value(u"max_tokens").toInteger(), 768);
    QCOMPARE(body.contains(u"thinking"), thinking);
    const QJsonArray messages = body.value(u"messages").toArray();
    // Two messages are expected although the system prompt is empty, with system before user.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.at(0).toObject().value(u"role").toString(), QStringLiteral("system"));
    QCOMPARE(messages.at(0).toObject().value(u"content").toString(), QString());
    QCOMPARE(messages.at(1).toObject().value(u"role").toString(), QStringLiteral("user"));
    QCOMPARE(messages.at(1).toObject().value(u"content").toString(), QStringLiteral("用户"));
}

void RemoteRuntimeTest::generateCarriesTheReply()
{
    ScriptedHTTPServer server;
    QByteArray reply;
    // The reference capture makes each request read the current content of reply, so the second
    // half of the test needs no new handler.
    server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(reply); });
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration configuration = configurationFor(server, RemoteProviderKind::openAI);

    reply = R"({"model":"served","choices":[{"message":{"content":" 好 "},"finish_reason":"stop"}],"usage":{"prompt_tokens":7,"completion_tokens":2}})";
    auto settled = settle(runtime.generate(configuration, QStringLiteral("s"), QStringLiteral("u"), 768, CancellationToken::none()));
    // " 好 " comes back trimmed to 好, the model name is the one from the reply and not the
    // configured one, and the usage gives 7 and 2 with 0 for the count that the reply does not
    // mention. The finish reason "stop" leaves the last flag false.
    QCOMPARE(settled.value, std::optional(RemoteGeneration{QStringLiteral("好"), QStringLiteral("served"), AITokenUsage(7, 2, 0), false}));

    reply = R"({"choices":[{"message":{"content":"半"},"finish_reason":"length"}]})";
    settled = settle(runtime.generate(configuration, QStringLiteral("s"), QStringLiteral("u"), 768, CancellationToken::none()));
    // Without model and usage in the reply, the name falls back to the configured one and the
    // usage is nullopt, not a set of zeros. The finish reason "length" sets the last flag, and the
    // partial text is still returned as a value.
    QCOMPARE(settled.value, std::optional(RemoteGeneration{QStringLiteral("半"), QStringLiteral("configured-model"), std::nullopt, true}));
}

void RemoteRuntimeTest::connectionTest()
{
    ScriptedHTTPServer server;
    // The text is more than a bare OK on purpose: the connection test must succeed without an
    // exact match.
    QByteArray reply = R"({"model":"served","choices":[{"message":{"content":"Sure, OK!"}}],"usage":{"prompt_tokens":9,"completion_tokens":1}})";
    server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(reply); });
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration configuration = configurationFor(server, RemoteProviderKind::deepSeek);

    auto settled = settle(runtime.testConnection(configuration, CancellationToken::none()));
    QVERIFY(settled.value);
    QVERIFY(settled.value->succeeded);
    QCOMPARE(settled.value->message, QStringLiteral("连接成功"));
    // Zero is a valid latency, because a local server can answer in less than a millisecond.
    QVERIFY(settled.value->latencyMilliseconds && *settled.value->latencyMilliseconds >= 0);
    QCOMPARE(settled.value->modelIdentifier, std::optional(QStringLiteral("served")));
    QCOMPARE(settled.value->tokens, std::optional(AITokenUsage(9, 1, 0)));
    const QJsonObject body = QJsonDocument::fromJson(server.requests().constFirst().body).object();
    // The probe is smaller than a generation: a limit of 8 tokens and a single message, where
    // generate sends two.
    QCOMPARE(body.value(u"max_tokens").toInteger(), 8);
    QCOMPARE(body.value(u"messages").toArray().size(), 1);

    // No usage and no model: no tokens, and the configured model.
    reply = R"({"choices":[{"message":{"content":"OK"}}]})";
    settled = settle(runtime.testConnection(configuration, CancellationToken::none()));
    QVERIFY(settled.value);
    QCOMPARE(settled.value->modelIdentifier, std::optional(QStringLiteral("configured-model")));
    QCOMPARE(settled.value->tokens, std::nullopt);
}

void RemoteRuntimeTest::connectionTestFailuresAreThrown_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    // A 200 status is not enough for success: a reply of spaces only must end as an error.
    QTest::newRow("blank reply") << 200 << QByteArray(R"({"choices":[{"message":{"content":"  "}}]})")
                                 << "模型服务没有返回有效文本";
    // This row and the next send the same empty object, so their different texts have to come from
    // the status code.
    QTest::newRow("401") << 401 << QByteArray("{}") << "API Key 无效或没有访问权限";
    QTest::newRow("429") << 429 << QByteArray("{}") << "模型服务请求过于频繁，请稍后重试";
}

void RemoteRuntimeTest::connectionTestFailuresAreThrown()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    ScriptedHTTPServer server;
    server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(reply, status); });
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const auto settled = settle(runtime.testConnection(configurationFor(server, RemoteProviderKind::custom), CancellationToken::none()));
    const auto error = settled.errorAs<OpenAICompatibleRuntimeError>();
    QVERIFY(error);
    QCOMPARE(error->errorDescription(), text);
    QCOMPARE(QString::fromUtf8(error->what()), text);
    // The same text must be available from errorDescription, from what() as UTF-8, and here behind
    // the given title and a full-width colon. For the 401 row that makes 连接测试失败：API Key 无效或没有访问权限.
    QCOMPARE(userFacingErrorText(u"连接测试失败"_qs, settled.error), u"连接测试失败："_qs + text);
}

void RemoteRuntimeTest::cancelledCallIsACancellation()
{
    // The service never answers; the caller cancels once its request has arrived.
    ScriptedHTTPServer server;
    ScriptedResponse silent;
    silent.silent = true;
    server.setHandler([&](const RecordedRequest&) { return silent; });
    CancellationToken token;
    // The hook captures the variable, not one token: it cancels whichever token the variable holds
    // when a request has come in. That is why every call below is made with this same variable.
    server.afterResponse = [&] { token.cancel(); };
    const RemoteProviderConfiguration configuration = configurationFor(server, RemoteProviderKind::custom);
    // Shared with the service, so the direct calls and those through the pipeline exercise the
    // same runtime object.
    auto runtime = std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>();
    // The test keeps its own pointer to the repository in order to read the records after the
    // calls, asking for those from the epoch on.
    auto usage = std::make_shared<InMemoryAIUsageRepository>();
    PipelineIntelligenceService service(nullptr, runtime, QStringLiteral("local-model"), {}, {}, {}, {}, usage);
    const IntelligenceRequest request{.task = IntelligenceTask::polish,
                                      .mode = IntelligenceMode::remote,
                                      .remoteProvider = configuration,
                                      .transcript = QStringLiteral("今天 天气")};

    // True for CancellationError alone. A call that ended with a value, or with any other
    // exception, gives false and fails the test.
    const auto isCancellation = [](const std::exception_ptr& error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    };
    // Through the contract, by the runtime itself and through the pipeline: a cancellation, not
    // the client's own error, so that no caller takes it for a failed call.
    token = CancellationToken();
    QVERIFY(isCancellation(settle(runtime->generate(configuration, QStringLiteral("s"), QStringLiteral("u"), 768, token)).error));
    token = CancellationToken();
    QVERIFY(isCancellation(settle(runtime->testConnection(configuration, token)).error));
    token = CancellationToken();
    QVERIFY(isCancellation(settle(service.process(request, token)).error));
    token = CancellationToken();
    QVERIFY(isCancellation(settle(service.testRemoteConnection(configuration, token)).error));
    // One request for each of the four calls: all were cancelled after reaching the server, not
    // before, and none was sent again.
    QCOMPARE(server.requests().size(), 4);
    // No failed call on record.
    QVERIFY(awaitTask(usage->records(QDateTime::fromSecsSinceEpoch(0, Qt::UTC))).isEmpty());
}

void RemoteRuntimeTest::latency()
{
    using namespace std::chrono;
    // Fractions are cut off, not rounded: 1 s plus 234,500 µs is 1234.5 ms and gives 1234.
    QCOMPARE(OpenAICompatibleRemoteLanguageModelRuntime::latencyMilliseconds(seconds(1) + microseconds(234'500)), 1234);
    // One nanosecond short of a millisecond still counts as 0.
    QCOMPARE(OpenAICompatibleRemoteLanguageModelRuntime::latencyMilliseconds(nanoseconds(999'999)), 0);
    // A negative duration is raised to 0, so a reported latency is never below zero.
    QCOMPARE(OpenAICompatibleRemoteLanguageModelRuntime::latencyMilliseconds(milliseconds(-5)), 0);
}

QTEST_GUILESS_MAIN(RemoteRuntimeTest)
#include "tst_remoteruntime.moc"
