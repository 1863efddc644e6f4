/*
 * Runs the intelligence service against scripted local and remote runtimes and a usage repository
 * kept in memory. Each test sets the answers or errors on the fakes, lets settle turn the
 * service's task into a value or an error, and then checks both the result and what the fakes
 * recorded. That shows which runtime was called, with what token limit, and whether the call was
 * entered in the usage log. A fixture is built afresh per test or table row, so the recordings
 * start empty.
 */
#include "core/async/CancellationError.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/model/SovriError.h"
#include "tests/support/Settle.h"

#include <QtTest>

using namespace sovri;

namespace {

// A local runtime whose answers the test sets; it records what it was asked.
class ScriptedLocalRuntime final : public LocalLanguageModelRuntime {
public:
    // Records attempts, not successes: the identifier is added before a scripted error is thrown.
    QStringList loads;
    // One entry per generate call, so the list shows both how often the model was asked and with
    // which limit.
    QList<int> maxTokens;
    QString answer = QStringLiteral("本地答案");
    GenerationStopReason stopReason = GenerationStopReason::endOfAnswer;
    // Null means success. Being an exception_ptr, it can carry an error of whatever type a test
    // needs.
    std::exception_ptr loadError;
    std::exception_ptr generateError;
    int pauses = 0;
    int discards = 0;
    LocalModelStatus statusValue{LocalModelState::loaded, QStringLiteral("local-model"), 1, QStringLiteral("就绪"), 0, 0};

    QCoro::Task<> load(QString modelIdentifier, CancellationToken) override
    {
        loads << modelIdentifier;
        // The guard is required, since rethrowing a null exception_ptr is undefined. Thrown inside
        // a coroutine, the error is stored in the task and reaches whoever awaits it, not the line
        // that makes the call.
        if (loadError)
            std::rethrow_exception(loadError);
        co_return;
    }
    QCoro::Task<> pauseLoad() override
    {
        ++pauses;
        co_return;
    }
    QCoro::Task<> discardDownload() override
    {
        ++discards;
        co_return;
    }
    // The two prompts are ignored, so the answer depends on nothing but the script; how prompts
    // are composed is not tested here.
    QCoro::Task<LocalGeneration> generate(QString, QString, int tokens, CancellationToken) override
    {
        maxTokens << tokens;
        if (generateError)
            std::rethrow_exception(generateError);
        LocalGeneration generation{answer, stopReason};  // a copy: QCoro moves from a member named in co_return
        co_return generation;
    }
    // Returns a copy, because the control test compares the result with statusValue afterwards and
    // a moved-from member would spoil that.
    QCoro::Task<LocalModelStatus> status() override { co_return LocalModelStatus(statusValue); }
};

class ScriptedRemoteRuntime final : public RemoteLanguageModelRuntime {
public:
    // The reply has the JSON form that polishing expects. The model named here differs from the
    // one in provider(), so a test can tell which of the two names ends up in results and records.
    RemoteGeneration generation{QStringLiteral(R"({"text":"远程答案"})"), QStringLiteral("served-model"),
                                AITokenUsage(40, 8, 0)};
    // Shared by generate and testConnection, so one assignment makes both kinds of remote call
    // fail.
    std::exception_ptr error;
    RemoteConnectionTestOutcome outcome =
        RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 12, QStringLiteral("served-model"),
                                             AITokenUsage(5, 1, 0));
    QList<int> maxTokens;
    // Filled by both calls before an error is thrown, so the tokens of failed calls can be checked
    // too.
    QList<CancellationToken> tokens;
    int tests = 0;

    QCoro::Task<RemoteGeneration> generate(RemoteProviderConfiguration, QString, QString, int limit,
                                           CancellationToken token) override
    {
        maxTokens << limit;
        tokens << token;
        if (error)
            std::rethrow_exception(error);
        co_return RemoteGeneration(generation);
    }
    QCoro::Task<RemoteConnectionTestOutcome> testConnection(RemoteProviderConfiguration,
                                                            CancellationToken token) override
    {
        ++tests;
        tokens << token;
        if (error)
            std::rethrow_exception(error);
        co_return RemoteConnectionTestOutcome(outcome);
    }
};

// Stands in for the usage log. A test reads appended directly to see which remote calls were
// entered and how.
class RecordingUsageRepository final : public AIUsageRepository {
public:
    QList<AIUsageRecord> appended;
    bool fails = false;

    QCoro::Task<> append(AIUsageRecord record) override
    {
        // Throws before adding the record, so a failed append leaves the list as it was.
        if (fails)
            throw std::runtime_error("disk full");
        appended << record;
        co_return;
    }
    // The start date is ignored and the whole list is returned as a copy.
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime) override { co_return QList<AIUsageRecord>(appended); }
    QCoro::Task<> deleteAll() override
    {
        appended.clear();
        co_return;
    }
};

RemoteProviderConfiguration provider()
{
    return RemoteProviderConfiguration(RemoteProviderKind::deepSeek, QStringLiteral("https://api.example.com"),
                                       QStringLiteral("configured-model"), QStringLiteral("sk-x"),
                                       RemoteContextSharing::full());
}

// The provider is set in each mode, so a raw or local request that leaves the remote runtime alone
// does so because of its mode and not for lack of a provider. A target language is given for
// translation alone. The default transcript contains a space, which makes it easy to tell from a
// model's answer.
IntelligenceRequest request(IntelligenceMode mode, IntelligenceTask task, QString transcript = QStringLiteral("今天 天气"))
{
    return IntelligenceRequest{
        .task = task,
        .mode = mode,
        .remoteProvider = provider(),
        .transcript = std::move(transcript),
        .targetLanguage = task == IntelligenceTask::translate ? std::optional(QStringLiteral("en")) : std::nullopt,
    };
}

// Turns an error into one comparable string, kind and reason joined by a colon. An empty reason
// leaves the colon at the end, as in "emptyTranscription:". No error, or one of another type,
// gives nullopt, so a comparison with an expected string then fails.
std::optional<QString> sovriErrorText(const std::exception_ptr& error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SovriError& sovriError) {
        return sovriError.kindName() + u':' + sovriError.reason();
    } catch (...) {
    }
    return std::nullopt;
}

// The fakes are shared pointers held by both the fixture and the service, so a test can still
// change an answer or read a recording after the service is built.
struct Fixture {
    std::shared_ptr<ScriptedLocalRuntime> local = std::make_shared<ScriptedLocalRuntime>();
    std::shared_ptr<ScriptedRemoteRuntime> remote = std::make_shared<ScriptedRemoteRuntime>();
    std::shared_ptr<RecordingUsageRepository> usage = std::make_shared<RecordingUsageRepository>();
    // Must stay the last member: members are initialised in order of declaration, and this one
    // takes the three pointers above. "local-model" is the identifier that local requests load
    // until prepare names another.
    PipelineIntelligenceService service{local, remote, QStringLiteral("local-model"), {}, {}, {}, {}, usage};
};

}  // namespace

class PipelineServiceTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls the slots in the order of declaration. A slot whose name ends in _data is not a
    // test itself; it supplies the rows for the one without the ending.
    void sanitizesModelOutput_data();
    void sanitizesModelOutput();
    void blankTranscriptFailsInEveryMode();
    void rawRoute();
    void localRoute_data();
    void localRoute();
    void remoteRoute_data();
    void remoteRoute();
    void remoteRefusals();
    void remoteFailureIsRecordedOnce();
    void cancellationIsNotRecorded();
    void failingAppendChangesNothing();
    void classification_data();
    void classification();
    void connectionTest();
    void prepareKeepsTheIdentifierAfterAFailedLoad();
    void localModelControlPassesThrough();
};

// The rows fix the order of the steps: trim, remove an opening fence with its "text" tag and the
// closing fence, then take off one matching pair of quotation marks.
void PipelineServiceTest::sanitizesModelOutput_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text fence") << "```text\n你好\n```" << "你好";
    // Both fences go, but a tag other than "text" is treated as part of the answer and stays.
    QTest::newRow("other tag stays") << "```json\n你好```" << "json\n你好";
    // Fences are removed only if the answer starts with one, so code quoted inside a sentence is
    // left alone.
    QTest::newRow("fence not first") << "说 ```x```" << "说 ```x```";
    QTest::newRow("typographic quotes") << "\u201C好的\u201D" << "好的";
    QTest::newRow("ascii quotes, trimmed first") << "  \"好的\"\n" << "好的";
    // A single mark cannot be its own partner. Without a check on the length it would count as
    // both the opening and the closing one.
    QTest::newRow("a lone quotation mark") << "\"" << "\"";
    QTest::newRow("mismatched quotes") << "\u201C好的\"" << "\u201C好的\"";
    // No trimming follows the removal of the quotation marks, so spaces inside them are kept.
    QTest::newRow("inner spaces stay") << "\" 好 \"" << " 好 ";
    QTest::newRow("only a fence") << "```" << "";
}

void PipelineServiceTest::sanitizesModelOutput()
{
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    QCOMPARE(PipelineIntelligenceService::sanitizeModelOutput(answer), expected);
}

// The check for a blank transcript comes before the choice of a route. Raw translation shows this:
// with text it fails for want of a model, but here it reports the empty transcript. The
// ideographic space U+3000 counts as blank too.
void PipelineServiceTest::blankTranscriptFailsInEveryMode()
{
    Fixture fixture;
    for (IntelligenceMode mode : {IntelligenceMode::raw, IntelligenceMode::local, IntelligenceMode::remote}) {
        for (IntelligenceTask task : {IntelligenceTask::polish, IntelligenceTask::translate}) {
            const auto settled = settle(fixture.service.process(request(mode, task, QStringLiteral(" \n\u3000")), CancellationToken::none()));
            QCOMPARE(sovriErrorText(settled.error), std::optional(QStringLiteral("emptyTranscription:")));
        }
    }
    // Refused requests cost nothing: no model is loaded and no remote call is made.
    QVERIFY(fixture.local->loads.isEmpty());
    QVERIFY(fixture.remote->maxTokens.isEmpty());
}

// Raw mode returns the transcript exactly as it came, outer spaces included, under the fixed name
// "raw-transcript". It cannot translate, and says so with an error instead of handing back
// untranslated text.
void PipelineServiceTest::rawRoute()
{
    Fixture fixture;
    auto settled = settle(fixture.service.process(request(IntelligenceMode::raw, IntelligenceTask::polish, QStringLiteral("  嗯 原样  ")), CancellationToken::none()));
    QCOMPARE(settled.value, std::optional(IntelligenceResult{QStringLiteral("  嗯 原样  "), IntelligenceDisposition::insert,
                                                             std::nullopt, QStringLiteral("raw-transcript"),
                                                             IntelligenceResultSource::raw}));
    settled = settle(fixture.service.process(request(IntelligenceMode::raw, IntelligenceTask::translate), CancellationToken::none()));
    QCOMPARE(sovriErrorText(settled.error), std::optional(QStringLiteral("modelUnavailable:翻译需要启用 AI")));
    QVERIFY(fixture.local->loads.isEmpty());
    QVERIFY(fixture.remote->maxTokens.isEmpty());
    QVERIFY(fixture.usage->appended.isEmpty());
}

void PipelineServiceTest::localRoute_data()
{
    QTest::addColumn<IntelligenceTask>("task");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("text");   // empty: fails
    QTest::addColumn<QString>("error");
    QTest::newRow("polish") << IntelligenceTask::polish << "```text\n你好\n```" << false << "你好" << "";
    // The answer is a bare fence and becomes empty once sanitised. Polishing then falls back to
    // the transcript, so the user's words are not lost.
    QTest::newRow("polish, empty answer") << IntelligenceTask::polish << "```" << false << "今天 天气" << "";
    // The partial answer is usable text, yet it is dropped: half a sentence must not replace the
    // whole one.
    QTest::newRow("polish, cut at the limit inserts the transcript")
        << IntelligenceTask::polish << "今天" << true << "今天 天气" << "";
    QTest::newRow("translate") << IntelligenceTask::translate << "\u201CHello\u201D" << false << "Hello" << "";
    // A translation has no such fallback, since the transcript is in the wrong language. An empty
    // answer is therefore an error, and so is one cut at the limit.
    QTest::newRow("translate, empty answer") << IntelligenceTask::translate << " " << false << ""
                                             << "modelUnavailable:本地模型没有生成有效内容";
    QTest::newRow("translate, cut at the limit") << IntelligenceTask::translate << "Nice" << true << ""
                                                 << "modelUnavailable:本地模型没有生成有效内容";
}

void PipelineServiceTest::localRoute()
{
    QFETCH(IntelligenceTask, task);
    QFETCH(QString, answer);
    QFETCH(bool, truncated);
    QFETCH(QString, text);
    QFETCH(QString, error);
    Fixture fixture;
    fixture.local->answer = answer;
    // The local runtime reports a cut through the stop reason, the remote one through a flag, so
    // the two route tests set it differently.
    fixture.local->stopReason = truncated ? GenerationStopReason::tokenLimit : GenerationStopReason::endOfAnswer;
    const auto settled = settle(fixture.service.process(request(IntelligenceMode::local, task), CancellationToken::none()));
    if (error.isEmpty()) {
        QCOMPARE(settled.value, std::optional(IntelligenceResult{text, IntelligenceDisposition::insert, std::nullopt,
                                                                 QStringLiteral("local-model"),
                                                                 IntelligenceResultSource::local}));
    } else {
        QCOMPARE(sovriErrorText(settled.error), std::optional(error));
    }
    // Checked for failing rows too: the model is loaded once and asked once, and a poor answer
    // does not lead to a second attempt.
    QCOMPARE(fixture.local->loads, QStringList{QStringLiteral("local-model")});
    QCOMPARE(fixture.local->maxTokens, QList<int>{768});
    // The usage log is for remote calls; local generation leaves it empty.
    QVERIFY(fixture.usage->appended.isEmpty());
}

void PipelineServiceTest::remoteRoute_data()
{
    QTest::addColumn<IntelligenceTask>("task");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // Two steps are at work. The "text" value is read from the JSON, which gives the sentence in
    // quotation marks, and the sanitiser then removes those marks.
    QTest::newRow("polish reads the reply's text") << IntelligenceTask::polish << R"({"text":"\"今天天气\""})" << false
                                                   << "今天天气" << "";
    QTest::newRow("polish, blank text inserts the transcript") << IntelligenceTask::polish << R"({"text":"  "})"
                                                               << false << "今天 天气" << "";
    // The cut leaves JSON that cannot be parsed. Nothing of it reaches the user, who gets the
    // transcript.
    QTest::newRow("polish, cut at the limit inserts the transcript")
        << IntelligenceTask::polish << R"({"text":"今天)" << true << "今天 天气" << "";
    // Translation replies are not read as JSON. The text is sanitised directly, which takes off
    // the fence and its "text" tag.
    QTest::newRow("translate takes the reply as it is") << IntelligenceTask::translate << "```text\nNice day```"
                                                        << false << "Nice day" << "";
    // The wording matches the local route apart from the place named, but the kind is
    // remoteUnavailable instead of modelUnavailable.
    QTest::newRow("translate, empty") << IntelligenceTask::translate << "```" << false << ""
                                      << "remoteUnavailable:远程模型没有生成有效内容";
    QTest::newRow("translate, cut at the limit") << IntelligenceTask::translate << "Nice" << true << ""
                                                 << "remoteUnavailable:远程模型没有生成有效内容";
}

void PipelineServiceTest::remoteRoute()
{
    QFETCH(IntelligenceTask, task);
    QFETCH(QString, reply);
    QFETCH(bool, truncated);
    QFETCH(QString, text);
    QFETCH(QString, error);
    Fixture fixture;
    fixture.remote->generation.text = reply;
    fixture.remote->generation.truncated = truncated;
    IntelligenceRequest remote = request(IntelligenceMode::remote, task);
    // A feature set on the request takes precedence in the usage record. Left unset, it is derived
    // from the task, as the test of a failing remote call shows.
    remote.usageFeature = AIUsageFeature::tonePreview;
    // The lower bound for the record's date. It lies one second early, so a date cut to whole
    // seconds still falls inside.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto settled = settle(fixture.service.process(remote, CancellationToken::none()));
    if (error.isEmpty()) {
        // The configured model is named, not the one the service reports.
        QCOMPARE(settled.value, std::optional(IntelligenceResult{text, IntelligenceDisposition::insert, std::nullopt,
                                                                 QStringLiteral("configured-model"),
                                                                 IntelligenceResultSource::remote}));
    } else {
        QCOMPARE(sovriErrorText(settled.error), std::optional(error));
    }
    // One call with the same limit as on the local route, also for rows that end in an error.
    QCOMPARE(fixture.remote->maxTokens, QList<int>{768});
    QVERIFY(fixture.local->loads.isEmpty());
    // The call itself succeeded: one success record with its tokens, also when the answer is unusable.
    QCOMPARE(fixture.usage->appended.size(), 1);
    const AIUsageRecord& usage = fixture.usage->appended.constFirst();
    QVERIFY(usage.succeeded);
    QCOMPARE(usage.feature, AIUsageFeature::tonePreview);
    QCOMPARE(usage.provider, RemoteProviderKind::deepSeek);
    QCOMPARE(usage.modelIdentifier, QStringLiteral("configured-model"));
    QCOMPARE(usage.tokens, std::optional(AITokenUsage(40, 8, 0)));
    QVERIFY(usage.date >= before && usage.date <= QDateTime::currentDateTimeUtc());
    QVERIFY(usage.latencyMilliseconds >= 0);
}

// Requests that cannot be sent at all. The two reasons, no provider in the request and no runtime
// in the service, have different messages, so a caller can tell a missing setting from a missing
// component.
void PipelineServiceTest::remoteRefusals()
{
    Fixture fixture;
    IntelligenceRequest noProvider = request(IntelligenceMode::remote, IntelligenceTask::polish);
    noProvider.remoteProvider.reset();
    QCOMPARE(sovriErrorText(settle(fixture.service.process(noProvider, CancellationToken::none())).error),
             std::optional(QStringLiteral("remoteUnavailable:远程模型配置缺失")));

    // A null remote runtime is accepted by the constructor. The refusal comes when a remote call
    // is attempted, and generation, connection test and classification all give the same error.
    PipelineIntelligenceService withoutRemote(fixture.local, nullptr, QStringLiteral("m"));
    QCOMPARE(sovriErrorText(settle(withoutRemote.process(request(IntelligenceMode::remote, IntelligenceTask::translate), CancellationToken::none())).error),
             std::optional(QStringLiteral("remoteUnavailable:远程模型运行时尚未配置")));
    QCOMPARE(sovriErrorText(settle(withoutRemote.testRemoteConnection(provider(), CancellationToken::none())).error),
             std::optional(QStringLiteral("remoteUnavailable:远程模型运行时尚未配置")));
    // The two spans differ and are not blank. Otherwise the classification would end with no
    // candidates before a runtime was needed.
    const DictionaryLearningRequest learning(IntelligenceMode::remote, provider(), QStringLiteral("a"),
                                             QStringLiteral("b"), std::nullopt, std::nullopt, QStringLiteral("App"),
                                             std::nullopt);
    QCOMPARE(sovriErrorText(settle(withoutRemote.classifyCorrection(learning, CancellationToken::none())).error),
             std::optional(QStringLiteral("remoteUnavailable:远程模型运行时尚未配置")));
    QVERIFY(fixture.usage->appended.isEmpty());
}

// The runtime's exception reaches the caller with its type and text unchanged, and the failed call
// still leaves one record. That record has no tokens, because no reply came that could report
// them.
void PipelineServiceTest::remoteFailureIsRecordedOnce()
{
    Fixture fixture;
    fixture.remote->error = std::make_exception_ptr(std::runtime_error("模型服务暂时不可用"));
    const auto settled = settle(fixture.service.process(request(IntelligenceMode::remote, IntelligenceTask::translate), CancellationToken::none()));
    // Must pass before the next line, which dereferences the same pointer.
    QVERIFY(settled.errorAs<std::runtime_error>());
    QCOMPARE(QString::fromUtf8(settled.errorAs<std::runtime_error>()->what()), QStringLiteral("模型服务暂时不可用"));
    QCOMPARE(fixture.usage->appended.size(), 1);
    const AIUsageRecord& usage = fixture.usage->appended.constFirst();
    QVERIFY(!usage.succeeded);
    QCOMPARE(usage.tokens, std::nullopt);
    // The request names no feature, so the record takes it from the task.
    QCOMPARE(usage.feature, AIUsageFeature::translate);
    QCOMPARE(usage.modelIdentifier, QStringLiteral("configured-model"));
}

// A cancelled call is not a failed one and must not count as such in the usage log. Two signs are
// accepted: the type of the error, or the state of the caller's token.
void PipelineServiceTest::cancellationIsNotRecorded()
{
    Fixture fixture;
    const DictionaryLearningRequest learning(IntelligenceMode::remote, provider(), QStringLiteral("a"),
                                             QStringLiteral("b"), std::nullopt, std::nullopt, QStringLiteral("App"),
                                             std::nullopt);
    // Sends one request through each remote entry point and expects an error from all three. The
    // error is scripted on the fake beforehand, so the lambda needs nothing but the token.
    const auto everyRemoteCall = [&](const CancellationToken& token) {
        QVERIFY(settle(fixture.service.process(request(IntelligenceMode::remote, IntelligenceTask::polish), token)).error);
        QVERIFY(settle(fixture.service.classifyCorrection(learning, token)).error);
        QVERIFY(settle(fixture.service.testRemoteConnection(provider(), token)).error);
        // The caller's token reaches the runtime.
        QCOMPARE(fixture.remote->tokens.size(), 3);
        for (const CancellationToken& received : std::as_const(fixture.remote->tokens))
            QVERIFY(received == token);
        // Empties the list so that the count of three holds again in the next round. The lambda
        // runs three times in this test.
        fixture.remote->tokens.clear();
    };
    // Cancellation can arrive as its own exception type or as a SovriError of that kind, and both
    // must be recognised.
    for (const std::exception_ptr& cancellation :
         {std::make_exception_ptr(CancellationError()), std::make_exception_ptr(SovriError::cancelled())}) {
        fixture.remote->error = cancellation;
        // A new token that has not been cancelled, so the error type alone has to identify the
        // cancellation.
        everyRemoteCall(CancellationToken());
    }
    // Once the caller has cancelled, whatever the runtime raised on its way out is no failed call.
    fixture.remote->error = std::make_exception_ptr(std::runtime_error("connection reset"));
    const CancellationToken cancelled;
    cancelled.cancel();
    // The same kind of error is recorded as a failure when the token is live. The count of
    // received tokens also shows that the service still calls the runtime with a token cancelled
    // beforehand, and leaves it to the runtime to stop.
    everyRemoteCall(cancelled);
    QVERIFY(fixture.usage->appended.isEmpty());
}

// Keeping the log is secondary to the request. If it cannot be written, a successful call still
// returns its text and a failed one still reports its own error, not "disk full".
void PipelineServiceTest::failingAppendChangesNothing()
{
    Fixture fixture;
    fixture.usage->fails = true;
    auto settled = settle(fixture.service.process(request(IntelligenceMode::remote, IntelligenceTask::polish), CancellationToken::none()));
    QCOMPARE(settled.value->text, QStringLiteral("远程答案"));
    fixture.remote->error = std::make_exception_ptr(SovriError::remoteUnavailable(QStringLiteral("x")));
    settled = settle(fixture.service.process(request(IntelligenceMode::remote, IntelligenceTask::polish), CancellationToken::none()));
    QCOMPARE(sovriErrorText(settled.error), std::optional(QStringLiteral("remoteUnavailable:x")));
}

void PipelineServiceTest::classification_data()
{
    QTest::addColumn<IntelligenceMode>("mode");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("corrected");
    QTest::addColumn<QString>("reply");
    // Tells a valid answer with no candidates, 0, from a reply that is refused, -1.
    QTest::addColumn<int>("candidates");  // -1: fails
    QTest::addColumn<bool>("modelCalled");

    const QString sovri = QStringLiteral(R"({"candidates":[{"phrase":"sovry","replacement":"Sovri","confidence":0.9}]})");
    // The reply's phrase is in lower case and the original text in capitals, so the phrase is
    // looked up without regard to case.
    QTest::newRow("local, phrase in another case") << IntelligenceMode::local << "SOVRY 很好" << "Sovri 很好" << sovri << 1 << true;
    QTest::newRow("remote") << IntelligenceMode::remote << "sovry 很好" << "Sovri 很好" << sovri << 1 << true;
    // The proposed "Sovri" does not occur in the corrected text, which has "Sovry". The whole
    // reply is refused, not just the candidate, so a model cannot add a word the user did not
    // write.
    QTest::newRow("replacement not in the correction") << IntelligenceMode::local << "sovry 很好" << "Sovry 很好" << sovri
                                                       << -1 << true;
    QTest::newRow("no candidates") << IntelligenceMode::remote << "a" << "b" << R"({"candidates":[]})" << 0 << true;
    // Fences are not removed here, unlike in dictation and translation replies: the answer must be
    // bare JSON.
    QTest::newRow("fenced reply refused") << IntelligenceMode::local << "sovry" << "Sovri" << QStringLiteral("```\n") + sovri + QStringLiteral("\n```")
                                          << -1 << true;
    // Differences in outer whitespace are no correction. The result is empty and the model is not
    // asked, although the scripted reply has a candidate to offer.
    QTest::newRow("spans equal once trimmed") << IntelligenceMode::remote << " 同样 " << "同样\n" << sovri << 0 << false;
    QTest::newRow("blank span") << IntelligenceMode::local << " " << "x" << sovri << 0 << false;
}

void PipelineServiceTest::classification()
{
    QFETCH(IntelligenceMode, mode);
    QFETCH(QString, original);
    QFETCH(QString, corrected);
    QFETCH(QString, reply);
    QFETCH(int, candidates);
    QFETCH(bool, modelCalled);
    Fixture fixture;
    // Both fakes get the same reply, so the outcome does not depend on the route; the recorded
    // limits show which one was used.
    fixture.local->answer = reply;
    fixture.remote->generation.text = reply;
    const DictionaryLearningRequest learning(mode, provider(), original, corrected, std::nullopt, std::nullopt,
                                             QStringLiteral("App"), std::nullopt);
    const auto settled = settle(fixture.service.classifyCorrection(learning, CancellationToken::none()));
    if (candidates < 0) {
        QVERIFY(settled.error);
    } else {
        QVERIFY(settled.value);
        QCOMPARE(settled.value->candidates().size(), candidates);
    }
    // Classification has its own limit of 384, half of the 768 used for the route tests. An empty
    // list means that no call was made.
    const QList<int> limits = modelCalled ? QList<int>{384} : QList<int>{};
    QCOMPARE(mode == IntelligenceMode::local ? fixture.local->maxTokens : fixture.remote->maxTokens, limits);
    // A remote call is entered in the log; a local one is not, nor is a correction settled without
    // asking the model.
    const bool recorded = modelCalled && mode == IntelligenceMode::remote;
    QCOMPARE(fixture.usage->appended.size(), recorded ? 1 : 0);
    if (recorded)
        QCOMPARE(fixture.usage->appended.constFirst().feature, AIUsageFeature::dictionaryLearning);

    // Repeated for each row, including those with equal or blank spans. Raw mode is therefore
    // refused before the shortcut for such spans could return an empty result.
    const DictionaryLearningRequest raw(IntelligenceMode::raw, provider(), original, corrected, std::nullopt,
                                        std::nullopt, QStringLiteral("App"), std::nullopt);
    QCOMPARE(sovriErrorText(settle(fixture.service.classifyCorrection(raw, CancellationToken::none())).error),
             std::optional(QStringLiteral("modelUnavailable:自动词典学习需要启用 AI")));
}

// A connection test costs tokens like other remote calls, so it is logged under a feature of its
// own with the usage the outcome reports.
void PipelineServiceTest::connectionTest()
{
    Fixture fixture;
    auto settled = settle(fixture.service.testRemoteConnection(provider(), CancellationToken::none()));
    QCOMPARE(settled.value, std::optional(fixture.remote->outcome));
    QCOMPARE(fixture.usage->appended.size(), 1);
    QCOMPARE(fixture.usage->appended.at(0).feature, AIUsageFeature::connectionTest);
    QVERIFY(fixture.usage->appended.at(0).succeeded);
    QCOMPARE(fixture.usage->appended.at(0).tokens, std::optional(AITokenUsage(5, 1, 0)));

    // A failure outcome is returned, and recorded as a failed call.
    fixture.remote->outcome = RemoteConnectionTestOutcome::failure(QStringLiteral("不可用"));
    settled = settle(fixture.service.testRemoteConnection(provider(), CancellationToken::none()));
    // The unsuccessful outcome comes back as a value and not as an exception, so the caller can
    // show its message.
    QCOMPARE(settled.value, std::optional(fixture.remote->outcome));
    QCOMPARE(fixture.usage->appended.size(), 2);
    QVERIFY(!fixture.usage->appended.at(1).succeeded);
}

// prepare stores the new identifier even though loading it fails. The next local request then
// tries that model again and does not return to "local-model", so a failed download can be resumed
// simply by using the service.
void PipelineServiceTest::prepareKeepsTheIdentifierAfterAFailedLoad()
{
    Fixture fixture;
    fixture.local->loadError = std::make_exception_ptr(SovriError::modelUnavailable(QStringLiteral("下载失败")));
    QCOMPARE(sovriErrorText(settle(fixture.service.prepare(QStringLiteral("other-model"), CancellationToken::none())).error),
             std::optional(QStringLiteral("modelUnavailable:下载失败")));
    // Clears the scripted error, so the second attempt succeeds.
    fixture.local->loadError = nullptr;
    const auto settled = settle(fixture.service.process(request(IntelligenceMode::local, IntelligenceTask::polish), CancellationToken::none()));
    QCOMPARE(settled.value->modelIdentifier, QStringLiteral("other-model"));
    // Two attempts with the same identifier: the failed one from prepare, and the one that process
    // makes on its own.
    QCOMPARE(fixture.local->loads, (QStringList{QStringLiteral("other-model"), QStringLiteral("other-model")}));
}

// Pausing, discarding and asking for the status are handed to the local runtime once each. The
// status comes back unchanged, and none of this is logged as usage.
void PipelineServiceTest::localModelControlPassesThrough()
{
    Fixture fixture;
    QVERIFY(!settle(fixture.service.pauseLocalModelPreparation()).error);
    QVERIFY(!settle(fixture.service.discardLocalModelDownload()).error);
    QCOMPARE(fixture.local->pauses, 1);
    QCOMPARE(fixture.local->discards, 1);
    QCOMPARE(settle(fixture.service.modelStatus()).value, std::optional(fixture.local->statusValue));
    QVERIFY(fixture.usage->appended.isEmpty());
}

QTEST_GUILESS_MAIN(PipelineServiceTest)
#include "tst_pipelineservice.moc"
