/*
 * Exercises the rule-based intelligence service, which cleans dictation without a language model
 * and refuses what it cannot do. Each test creates its own service, passes the result of a call to
 * settle, and then looks at the value or the error that comes back. Errors are flattened to
 * "kind:reason" strings so that one comparison covers both parts.
 */
#include "core/intelligence/RuleBasedIntelligenceService.h"
#include "core/model/SovriError.h"
#include "tests/support/Settle.h"

#include <QtTest>

using namespace sovri;

namespace {

// The mode is remote, yet the polish test expects a result whose source is local: the service does
// the work itself whatever mode is asked for here.
IntelligenceRequest request(IntelligenceTask task, QString transcript)
{
    return IntelligenceRequest{.task = task, .mode = IntelligenceMode::remote, .transcript = std::move(transcript)};
}

// Gives nullopt both when there is no error and when the exception is of another type, so either
// case fails a comparison with an expected text.
std::optional<QString> sovriErrorText(const std::exception_ptr& error)
{
    // An exception_ptr can be examined only by rethrowing it, and rethrowing a null one is
    // undefined, hence the check.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const SovriError& sovriError) {
        // An empty reason still leaves the colon, as in "emptyTranscription:".
        return sovriError.kindName() + u':' + sovriError.reason();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

class RuleBasedServiceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the data function by its _data suffix, so the two names must change together.
    void fillersOnlyAreEmptyBeforeTranslationIsRefused_data();
    void fillersOnlyAreEmptyBeforeTranslationIsRefused();
    void translationIsRefused();
    void polishCleansWithTheDictionary();
    void pseudoModel();
    void contractDefaults();
};

void RuleBasedServiceTest::fillersOnlyAreEmptyBeforeTranslationIsRefused_data()
{
    QTest::addColumn<IntelligenceTask>("task");
    QTest::newRow("polish") << IntelligenceTask::polish;
    QTest::newRow("translate") << IntelligenceTask::translate;
}

void RuleBasedServiceTest::fillersOnlyAreEmptyBeforeTranslationIsRefused()
{
    QFETCH(IntelligenceTask, task);
    RuleBasedIntelligenceService service;
    // The transcript holds nothing but filler words. The translate row must report the empty
    // transcription too, not the missing model, which shows that cleaning and the empty check come
    // before the refusal.
    const auto settled = settle(service.process(request(task, QStringLiteral("嗯 um")), CancellationToken::none()));
    QCOMPARE(sovriErrorText(settled.error), std::optional(QStringLiteral("emptyTranscription:")));
    QCOMPARE(settled.errorAs<SovriError>()->errorDescription(), QStringLiteral("没有识别到语音"));
}

void RuleBasedServiceTest::translationIsRefused()
{
    RuleBasedIntelligenceService service;
    // Real words pass the empty check, so this time the refusal itself is reached.
    const auto settled = settle(service.process(request(IntelligenceTask::translate, QStringLiteral("今天天气很好")), CancellationToken::none()));
    QCOMPARE(sovriErrorText(settled.error),
             std::optional(QStringLiteral("modelUnavailable:翻译需要完成本地语言模型下载")));
}

void RuleBasedServiceTest::polishCleansWithTheDictionary()
{
    RuleBasedIntelligenceService service;
    IntelligenceRequest polish = request(IntelligenceTask::polish, QStringLiteral("我在用 sovry 写作"));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The entry has no application scope, so it applies although the request names no application.
    polish.dictionary = {DictionaryEntry(QUuid::createUuid(), QStringLiteral("sovry"), QStringLiteral("Sovri"),
                                         DictionaryEntrySource::manual, std::nullopt, now, now, 0)};
    const auto settled = settle(service.process(polish, CancellationToken::none()));
    // Must come before the dereferences below, since a failed call leaves no value.
    QVERIFY(settled.value);
    // Looks only for the replaced word, so spacing and punctuation added by the cleaning are left
    // open; the full text is printed on failure.
    QVERIFY2(settled.value->text.contains(u"Sovri"), qPrintable(settled.value->text));
    QCOMPARE(settled.value->disposition, IntelligenceDisposition::insert);
    QCOMPARE(settled.value->url, std::nullopt);
    QCOMPARE(settled.value->source, IntelligenceResultSource::local);
    QCOMPARE(settled.value->modelIdentifier, QStringLiteral("local-deterministic"));
}

void RuleBasedServiceTest::pseudoModel()
{
    RuleBasedIntelligenceService service;
    const LocalModelStatus initial(LocalModelState::ready, QStringLiteral("local-deterministic"), 1.0,
                                   QStringLiteral("本地基础处理已就绪"), 0, 0);
    // A new service reports ready before prepare has been called.
    QCOMPARE(settle(service.modelStatus()).value, std::optional(initial));

    // Preparing accepts a name the service has not seen before and changes nothing in the status
    // except the identifier, which later results then carry.
    QVERIFY(settle(service.prepare(QStringLiteral("other-model"), CancellationToken::none())).value);
    LocalModelStatus renamed = initial;
    renamed.modelIdentifier = QStringLiteral("other-model");
    QCOMPARE(settle(service.modelStatus()).value, std::optional(renamed));
    const auto settled = settle(service.process(request(IntelligenceTask::polish, QStringLiteral("你好")), CancellationToken::none()));
    QCOMPARE(settled.value->modelIdentifier, QStringLiteral("other-model"));
}

void RuleBasedServiceTest::contractDefaults()
{
    RuleBasedIntelligenceService service;
    // Pausing and discarding succeed even though no download was started.
    QVERIFY(settle(service.pauseLocalModelPreparation()).value);
    QVERIFY(settle(service.discardLocalModelDownload()).value);
    const DictionaryLearningRequest learning(IntelligenceMode::local, std::nullopt, QStringLiteral("a"),
                                             QStringLiteral("b"), std::nullopt, std::nullopt, QStringLiteral("App"),
                                             std::nullopt);
    // Unsupported operations end in an error with a reason for the user, rather than in an empty
    // success.
    QCOMPARE(sovriErrorText(settle(service.classifyCorrection(learning, CancellationToken::none())).error),
             std::optional(QStringLiteral("modelUnavailable:当前智能服务不支持自动词典学习")));
    QCOMPARE(sovriErrorText(settle(service.testRemoteConnection(RemoteProviderConfiguration(), CancellationToken::none())).error),
             std::optional(QStringLiteral("remoteUnavailable:当前智能服务没有配置远程模型运行时")));
    // None of the calls above, refused or not, may take the service out of the ready state.
    QCOMPARE(settle(service.modelStatus()).value->state, LocalModelState::ready);
}

QTEST_GUILESS_MAIN(RuleBasedServiceTest)
#include "tst_rulebasedservice.moc"
