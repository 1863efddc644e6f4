// The remote runtime against a real OpenAI-compatible peer: llama-server serving the tiny test model
// on 127.0.0.1. Only the shapes of the answers are checked; the model writes meaningless text.

#include "TestLanguageModel.h"
#include "tests/support/Settle.h"

#include "intelligence/SovriIntelligence.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace sovri;
using Kind = OpenAICompatibleRuntimeError::Kind;

namespace {

// llama-server in a process group of its own, so that stopping it leaves nothing behind; the
// kernel kills it as well when the test dies first.
class LlamaServerProcess {
public:
    ~LlamaServerProcess() { stop(); }

    // Starts the server and waits until its /health answers 200. The key is read from a file, so
    // that it never shows on a command line. A port taken between choosing and binding it makes
    // the server exit; another port is tried then.
    bool start(const QString& program, const QString& model, const QString& apiKeyFile, QString* why)
    {
        // Another round is made only when the server exited by itself; the other failures return
        // at once.
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = freePort();
            // Holds the output of the current attempt alone, so the reason given in why belongs to
            // the last server started.
            m_output.clear();
            m_process = std::make_unique<QProcess>();
            // Error output is merged in, so m_output has the server's complaints as well as its
            // normal output.
            m_process->setProcessChannelMode(QProcess::MergedChannels);
            // Runs in the child between fork and exec, where only async-signal-safe calls are
            // allowed. The new group gets the child's process id as its number, and stop() relies
            // on that when it signals the negated id.
            m_process->setChildProcessModifier([] {
                ::setpgid(0, 0);
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            });
            QObject::connect(m_process.get(), &QProcess::readyRead, [this] { m_output += m_process->readAll(); });
            // Greedy decoding, one slot, a small context: the answers depend on nothing but the request.
            m_process->start(program, {QStringLiteral("--model"), model,
                                       QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                       QStringLiteral("--port"), QString::number(m_port),
                                       QStringLiteral("--api-key-file"), apiKeyFile,
                                       QStringLiteral("--no-webui"),
                                       QStringLiteral("--offline"),
                                       QStringLiteral("--ctx-size"), QStringLiteral("1024"),
                                       QStringLiteral("--parallel"), QStringLiteral("1"),
                                       QStringLiteral("--threads"), QStringLiteral("2"),
                                       QStringLiteral("--temp"), QStringLiteral("0"),
                                       QStringLiteral("--seed"), QStringLiteral("1"),
                                       QStringLiteral("--n-predict"), QStringLiteral("32"),
                                       QStringLiteral("--cache-ram"), QStringLiteral("0")});
            // A program that cannot be run at all would fail on any port, so there is no second
            // attempt.
            if (!m_process->waitForStarted(30'000)) {
                *why = QStringLiteral("llama-server did not start: ") + m_process->errorString();
                return false;
            }
            if (waitForHealth())
                return true;
            // Read before stop(), which ends the process and discards the object, so the answer
            // would be lost afterwards.
            const bool exited = m_process->state() == QProcess::NotRunning;
            stop();
            // Still running but not healthy means that the port was not the trouble, so no other
            // one is tried. m_output outlives the process object and can still be quoted.
            if (!exited) {
                *why = QStringLiteral("llama-server did not become healthy:\n") + QString::fromUtf8(m_output);
                return false;
            }
        }
        *why = QStringLiteral("llama-server exited before it was healthy:\n") + QString::fromUtf8(m_output);
        return false;
    }

    // Asks the whole group to end, then forces it. May be called again or before any start:
    // without a process it returns at once, which lets cleanupTestCase() and the destructor both
    // call it.
    void stop()
    {
        if (!m_process)
            return;
        const pid_t group = static_cast<pid_t>(m_process->processId());
        // The id is 0 when the process is no longer running. Signalling group 0 would hit the
        // test's own group, hence the check.
        if (group > 0) {
            ::kill(-group, SIGTERM);
            if (!m_process->waitForFinished(15'000))
                ::kill(-group, SIGKILL);
            // Collects the server after a forced kill; if it has already finished, this returns
            // immediately.
            m_process->waitForFinished(15'000);
            ::kill(-group, SIGKILL);  // anything the server left in its group
        }
        m_process.reset();
    }

    // The path is empty or begins with a slash. The result is of use only after start() has
    // succeeded, since each attempt picks a new port.
    QString base(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    // Lets the system pick a port by binding to 0. The probe closes on return, which frees the
    // port for the server to bind.
    static quint16 freePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Polls until 200 (503 while the model loads); false when the server exits or after a minute.
    bool waitForHealth()
    {
        QNetworkAccessManager manager;
        // Keeps a proxy set up on the machine from being asked for a loopback address.
        manager.setProxy(QNetworkProxy::NoProxy);
        const QDeadlineTimer deadline(60'000);
        // The process state changes only while events are handled, which the loop below and
        // qWait() both do.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QNetworkRequest request(QUrl(base(QStringLiteral("/health"))));
            // Bounds one request, so a server that accepts but never answers cannot hold the loop
            // past the deadline for long. finished is emitted for failures too, so the loop ends
            // either way.
            request.setTransferTimeout(5'000);
            QNetworkReply* reply = manager.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // Becomes 0 when no HTTP answer came, for instance because the port is not open yet;
            // that counts as not ready.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->deleteLater();
            if (status == 200)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// The tests differ in address and key alone; the model name and full context sharing stay the
// same.
RemoteProviderConfiguration configuration(const QString& base, const QString& apiKey)
{
    return RemoteProviderConfiguration(RemoteProviderKind::custom, base, QStringLiteral("tiny"), apiKey,
                                       RemoteContextSharing::full());
}

}  // namespace

// Runs one server for all the tests, since loading a model takes time. Each test makes its own
// runtime, so what carries over between them is the state inside the server, such as its cached
// prompt.
class LlamaServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void generationCarriesTextAndUsage_data();
    void generationCarriesTextAndUsage();
    void repeatedPromptReportsCachedTokens();
    void connectionTestSucceeds();
    void wrongKeyIsRefused();

private:
    // Declared before m_server and therefore destroyed after it: the model and the key file stay
    // in place while the server may still be running.
    QTemporaryDir m_dir;
    LlamaServerProcess m_server;
    // A fresh key for each run: the server accepts nothing else.
    const QString m_apiKey = QStringLiteral("sk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
};

void LlamaServerTest::initTestCase()
{
    const QString program = qEnvironmentVariable("SOVRI_LLAMA_SERVER");
    // Skipping here skips the tests of the whole class, so a machine without the server does not
    // report failures.
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        QSKIP("llama-server is not built: SOVRI_LLAMA_SERVER names no executable");
    QVERIFY(m_dir.isValid());
    const QString model = m_dir.filePath(QStringLiteral("tiny.gguf"));
    TestLanguageModel::write(model.toStdString());
    QFile keyFile(m_dir.filePath(QStringLiteral("api-keys")));
    QVERIFY(keyFile.open(QIODevice::WriteOnly));
    keyFile.write(m_apiKey.toUtf8() + '\n');
    // Closing writes the key out to disk before the server is started and reads it.
    keyFile.close();
    QString why;
    QVERIFY2(m_server.start(program, model, keyFile.fileName(), &why), qPrintable(why));
}

void LlamaServerTest::cleanupTestCase()
{
    m_server.stop();
}

// Three ways of writing the base address, and the runtime has to reach the chat endpoint from each
// one.
void LlamaServerTest::generationCarriesTextAndUsage_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("base ending in /v1") << QStringLiteral("/v1");
    QTest::newRow("full address") << QStringLiteral("/v1/chat/completions");
    QTest::newRow("bare host") << QString();
}

void LlamaServerTest::generationCarriesTextAndUsage()
{
    QFETCH(QString, path);
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const auto settled = settle(runtime.generate(configuration(m_server.base(path), m_apiKey),
                                                 QStringLiteral("Polish the text."), QStringLiteral("hello there"), 12, CancellationToken::none()));
    // Reports the kind of the error first; the check of the value below would only say that there
    // is none.
    if (const auto error = settled.errorAs<OpenAICompatibleRuntimeError>())
        QFAIL(qPrintable(error->kindName()));
    QVERIFY(settled.value);
    const RemoteGeneration& generation = *settled.value;
    QVERIFY(!generation.text.isEmpty());
    // The runtime hands out the text without blanks at either end.
    QCOMPARE(generation.text, generation.text.trimmed());
    QVERIFY(!generation.modelIdentifier.isEmpty());
    QVERIFY(generation.tokens);
    QVERIFY(generation.tokens->inputTokens > 0);
    // 12 is the output limit passed to generate() above, so change both together.
    QVERIFY(generation.tokens->outputTokens > 0 && generation.tokens->outputTokens <= 12);
    QVERIFY(generation.tokens->cachedInputTokens <= generation.tokens->inputTokens);
    // The model cannot draw its end token, so every answer stops at the limit.
    QVERIFY(generation.truncated);
}

// Sends the same request twice, one after the other. The first must have ended before the second
// starts, so that its prompt is what the slot holds.
void LlamaServerTest::repeatedPromptReportsCachedTokens()
{
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration settings = configuration(m_server.base(QStringLiteral("/v1")), m_apiKey);
    const QString prompt = QStringLiteral("the same words twice");
    const auto first = settle(runtime.generate(settings, QStringLiteral("s"), prompt, 4, CancellationToken::none()));
    const auto second = settle(runtime.generate(settings, QStringLiteral("s"), prompt, 4, CancellationToken::none()));
    QVERIFY(first.value && first.value->tokens);
    QVERIFY(second.value && second.value->tokens);
    // One slot keeps the previous prompt: the second request reuses all of it but the last token.
    QCOMPARE(second.value->tokens->inputTokens, first.value->tokens->inputTokens);
    QVERIFY(second.value->tokens->cachedInputTokens > 0);
    // The exact number is left open: with a prompt of 20 tokens, anything from 1 to 19 cached
    // tokens passes.
    QVERIFY(second.value->tokens->cachedInputTokens < second.value->tokens->inputTokens);
}

void LlamaServerTest::connectionTestSucceeds()
{
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const auto settled = settle(runtime.testConnection(configuration(m_server.base(QStringLiteral("/v1")), m_apiKey), CancellationToken::none()));
    // As in the generation test, names the kind of the error before the missing value is noticed.
    if (const auto error = settled.errorAs<OpenAICompatibleRuntimeError>())
        QFAIL(qPrintable(error->kindName()));
    QVERIFY(settled.value);
    const RemoteConnectionTestOutcome& outcome = *settled.value;
    QVERIFY(outcome.succeeded);
    QCOMPARE(outcome.message, QStringLiteral("连接成功"));
    // Zero is accepted, because a local answer can take less than a millisecond.
    QVERIFY(outcome.latencyMilliseconds && *outcome.latencyMilliseconds >= 0);
    QVERIFY(outcome.modelIdentifier && !outcome.modelIdentifier->isEmpty());
    QVERIFY(outcome.tokens);
    QVERIFY(outcome.tokens->inputTokens > 0);
    // 8 is the output limit that the client's connection test puts in its request.
    QVERIFY(outcome.tokens->outputTokens > 0 && outcome.tokens->outputTokens <= 8);
}

// A random key of the same shape as the accepted one must be refused in the same way by generate()
// and testConnection().
void LlamaServerTest::wrongKeyIsRefused()
{
    const QString wrongKey = QStringLiteral("sk-wrong-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const RemoteProviderConfiguration settings = configuration(m_server.base(QStringLiteral("/v1")), wrongKey);
    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const QString text = QStringLiteral("API Key 无效或没有访问权限");

    const auto generated = settle(runtime.generate(settings, QStringLiteral("s"), QStringLiteral("u"), 4, CancellationToken::none()));
    // Here too the refusal has to arrive as an error, not as an outcome whose succeeded is false.
    const auto tested = settle(runtime.testConnection(settings, CancellationToken::none()));
    for (const auto& error : {generated.errorAs<OpenAICompatibleRuntimeError>(),
                              tested.errorAs<OpenAICompatibleRuntimeError>()}) {
        QVERIFY(error);
        QCOMPARE(error->kind(), Kind::authenticationFailed);
        QCOMPARE(error->errorDescription(), text);
        // what() carries the same message as errorDescription(), encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(error->what()), text);
    }
}

// The tests need an event loop and the network but no display, so no GUI application is created.
QTEST_GUILESS_MAIN(LlamaServerTest)
#include "tst_llamaserver.moc"
