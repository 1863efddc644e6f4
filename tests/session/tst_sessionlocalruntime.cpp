// The session over the real intelligence service: the local model downloaded from a loopback hub
// serving a tiny generated model, paused, resumed and stopped; and the connection test against a
// loopback chat server.
#include "app/session/AppSession.h"

#include "core/intelligence/PipelineIntelligenceService.h"
#include "intelligence/local/Local.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"
#include "remote/ScriptedHTTPServer.h"
#include "tests/support/LoopbackHub.h"
#include "tests/support/Settle.h"
#include "tests/support/TinyHubModel.h"
#include "tests/support/session/SessionTwins.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace sovri;

namespace {

// Runs an AppSession over a real PipelineIntelligenceService whose local runtime fetches its model
// from a loopback hub, so a download, its pause and its resumption go through actual requests and
// files. init() gives each test a fresh folder, hub, service and session, while the generated
// model bytes are made once for the whole run. The two download tests begin in
// startStalledDownload(), which leaves the transfer hanging at a known byte count, and then steer
// it through the session. The last test passes a remote configuration to the session and talks to
// its own scripted server.
const QString model = TinyHubModel::identifier;
const QString modelFile = TinyHubModel::file;
const QString checkpointFile = TinyHubModel::checkpoint;

}  // namespace

class SessionLocalRuntimeTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the bytes are shared by the tests and must stay
    // unchanged.
    void initTestCase() { m_model = TinyHubModel::bytes(); }

    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_hub = std::make_unique<LoopbackHub>();
        // The hub has to hold the file before a test prepares the model, and its address goes into
        // the options before the runtime is built from them.
        m_hub->addFile(modelFile, m_model, true);
        m_twins = std::make_unique<SessionTwins>();
        LlamaLanguageModelRuntime::Options options;
        options.hubBaseAddress = m_hub->base();
        options.contextTokens = 4096;
        options.threads = 2;
        options.seed = 7;
        auto runtime = std::make_shared<LlamaLanguageModelRuntime>(model, m_folder->path(), options);
        AppDependencies set = m_twins->dependencies();
        m_service = std::make_shared<PipelineIntelligenceService>(
            runtime, std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>(), model);
        // Replaces one dependency of the twins' set. The service is also kept as a member, because
        // startStalledDownload() reads its status past the session.
        set.intelligence = m_service;
        // Real time: the status poll sleeps a quarter of a second between readings.
        m_session = std::make_unique<AppSession>(set, false, AppSession::Environment(), SessionClock::system());
        m_session->modifyPreferences([](UserPreferences& p) {
            p.hasApprovedModelDownload = true;
            p.localModelIdentifier = model;
        });
    }

    void cleanup()
    {
        // The order runs from user to used. Events still posted are delivered while the service,
        // the twins and the hub exist, and the folder goes last because its destructor deletes the
        // model files.
        m_session.reset();
        settlePostedEvents();
        m_service.reset();
        m_twins.reset();
        m_hub.reset();
        m_folder.reset();
    }

    // The pause shows before the service confirms it and keeps the partial file; the next
    // preparation resumes with a Range request and ends loaded.
    void pauseThenResume()
    {
        AppSession& session = *m_session;
        startStalledDownload();
        session.pauseLocalModelDownload();
        // The test turns no event loop between the call and these checks, so state, message and
        // byte count must be set before the call returns.
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        QCOMPARE(session.modelStatus().message, QStringLiteral("本地模型下载已暂停，可继续下载"));
        QCOMPARE(session.modelStatus().downloadedBytes, qint64(50000));
        // Checked again once the preparation has wound up, because a late result from it could
        // overwrite the paused state. The total is the whole model's size even though only 50000
        // bytes have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isPreparingLocalModel(), 20000);
        QCOMPARE(session.modelStatus().state, LocalModelState::paused);
        QCOMPARE(session.modelStatus().totalBytes, qint64(m_model.size()));
        QCOMPARE(session.currentError(), std::nullopt);
        QVERIFY(TinyHubModel::anyNamed(TinyHubModel::filesUnder(m_folder->path()), checkpointFile));

        session.prepareLocalModel();
        QTRY_COMPARE_WITH_TIMEOUT(session.modelStatus().state, LocalModelState::loaded, 60000);
        QTRY_VERIFY(!session.isPreparingLocalModel());
        // Offsets count from zero: the 50000 bytes already held are 0 to 49999, so the request
        // asks for 50000 onwards. A download begun afresh would not carry this range.
        QCOMPARE(m_hub->storageRequests().last().range, QByteArray("bytes=50000-"));
        QVERIFY(session.isLocalModelReady());
    }

    void stopRemovesThePartialDownload()
    {
        AppSession& session = *m_session;
        startStalledDownload();
        session.stopLocalModelDownload();
        QTRY_VERIFY_WITH_TIMEOUT(!session.isPreparingLocalModel(), 20000);
        // The folder is read only after the preparation and the downloading state have both ended,
        // since until then files may still be written or removed.
        QTRY_VERIFY_WITH_TIMEOUT(session.modelStatus().state != LocalModelState::downloading, 20000);
        const QStringList files = TinyHubModel::filesUnder(m_folder->path());
        QVERIFY2(!TinyHubModel::anyNamed(files, checkpointFile), qPrintable(files.join(u", ")));
        // An entry that mentions gguf passes only if it ends in " 0"; entries without that text
        // pass as they are.
        for (const QString& file : files)
            QVERIFY2(file.endsWith(u" 0") || !file.contains(u"gguf"), qPrintable(file));
        QCOMPARE(session.currentError(), std::nullopt);
    }

    void connectionTestAgainstALoopbackChatServer()
    {
        AppSession& session = *m_session;
        ScriptedHTTPServer server;
        bool silent = false;
        // The handler captures the flag by reference, so setting it later changes how the same
        // server answers the next request.
        server.setHandler([&](const RecordedRequest&) {
            ScriptedResponse response = ScriptedResponse::json(
                R"({"model":"served","choices":[{"message":{"content":"OK"}}],"usage":{"prompt_tokens":9,"completion_tokens":1}})");
            response.silent = silent;
            return response;
        });
        // The address ends in a stray space and the key has one on each side. The connection must
        // succeed all the same, and the header checked below must hold the trimmed key.
        RemoteProviderConfiguration configuration(RemoteProviderKind::custom, QString::fromUtf8(server.base("/v1")) + u' ',
                                                  QStringLiteral("chat-model"), QStringLiteral(" sk-loopback "),
                                                  RemoteContextSharing::full());
        const RemoteConnectionTestOutcome outcome = *settle(session.testRemoteConnection(configuration)).value;
        QVERIFY2(outcome.succeeded, qPrintable(outcome.message));
        // The latency is optional, so its presence is tested before its value. Zero counts as
        // valid because a loopback reply can take less than a millisecond.
        QVERIFY(outcome.latencyMilliseconds && *outcome.latencyMilliseconds >= 0);
        QCOMPARE(server.requests().constFirst().header("authorization"), QByteArray("Bearer sk-loopback"));

        silent = true;
        CancellationToken token;
        // The timer's lambda holds a copy of the token, and cancelling the copy must reach the
        // call that was given the original. With the server silent, no reply can end the request
        // before the 200 ms are up.
        QTimer::singleShot(200, [token] { token.cancel(); });
        const RemoteConnectionTestOutcome cancelled = *settle(session.testRemoteConnection(configuration, token)).value;
        // A cancellation comes back as an ordinary failure outcome with its own message and leaves
        // the session's error empty.
        QCOMPARE(cancelled, RemoteConnectionTestOutcome::failure(QStringLiteral("连接测试已取消")));
        QCOMPARE(session.currentError(), std::nullopt);
    }

private:
    // A preparation whose download stalls after 50000 bytes. The session's poll gives up when
    // the download is slow to begin, so the test reads the service and shows what it says.
    void startStalledDownload()
    {
        // Scripted before the preparation starts, so that its request meets the stall.
        m_hub->script(modelFile, {LoopbackHub::Behaviour::stallAfter, 50000});
        m_session->prepareLocalModel();
        QVERIFY(m_session->isPreparingLocalModel());
        LocalModelStatus status;
        // The macro evaluates the whole expression on each try, so status ends up holding the very
        // reading that met the condition.
        QTRY_VERIFY_WITH_TIMEOUT((status = awaitTask(m_service->modelStatus())).downloadedBytes == 50000, 20000);
        QCOMPARE(status.state, LocalModelState::downloading);
        // Gives the session the 50000 bytes that pauseThenResume() expects to find in the paused
        // status.
        m_session->setModelStatus(status);
    }

    QByteArray m_model;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<LoopbackHub> m_hub;
    std::unique_ptr<SessionTwins> m_twins;
    std::shared_ptr<PipelineIntelligenceService> m_service;
    std::unique_ptr<AppSession> m_session;
};

// The guiless main creates a QCoreApplication, which supplies the event loop for timers and
// sockets without needing a display.
QTEST_GUILESS_MAIN(SessionLocalRuntimeTest)
#include "tst_sessionlocalruntime.moc"
