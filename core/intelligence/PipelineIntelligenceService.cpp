/*
 * Turns a transcript, or a corrected pair of spans, into a checked model answer. process() picks a
 * route; the local and remote routes both compose prompts, await a runtime and sanitize the reply,
 * and when nothing usable is left a polish falls back to the transcript while a translation
 * throws. Remote calls share one sequence: take a CallStart, hold any exception, await the usage
 * record, then rethrow or go on. The local model identifier can change between requests, so it is
 * read and written through m_executor.
 */
#include "core/intelligence/PipelineIntelligenceService.h"

#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUuid>

namespace sovri {

namespace {

SovriError remoteRuntimeMissing()
{
    return SovriError::remoteUnavailable(QCoreApplication::translate("Localizable", "远程模型运行时尚未配置"));
}

SovriError remoteConfigurationMissing()
{
    return SovriError::remoteUnavailable(QCoreApplication::translate("Localizable", "远程模型配置缺失"));
}

// Rethrows the error because an exception_ptr offers no other way to look at its type. `error`
// must not be null. A cancellation arrives in two forms, a CancellationError or a SovriError of
// kind cancelled, and both count.
bool isCancellation(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const SovriError& sovriError) {
        return sovriError.kind() == SovriError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// Whole milliseconds, truncated; never negative.
qint64 elapsedMilliseconds(std::chrono::steady_clock::time_point since)
{
    const auto elapsed = std::chrono::steady_clock::now() - since;
    return std::max<qint64>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 0);
}

// Case-insensitive under the current locale's rules.
bool containsIgnoringCase(const QString& text, const QString& part)
{
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(part));
}

}  // namespace

// `runtime` has to be non-null, since the local operations call it without a test; an absent
// remote runtime or recorder is an accepted state that is tested before use.
PipelineIntelligenceService::PipelineIntelligenceService(std::shared_ptr<LocalLanguageModelRuntime> runtime,
                                                         std::shared_ptr<RemoteLanguageModelRuntime> remoteRuntime,
                                                         QString modelIdentifier, TextPipeline, PromptComposer composer,
                                                         CloudPromptComposer cloudComposer,
                                                         DictionaryLearningPromptComposer dictionaryLearningComposer,
                                                         std::shared_ptr<AIUsageRepository> usageRecorder)
    : m_runtime(std::move(runtime)),
      m_remoteRuntime(std::move(remoteRuntime)),
      m_composer(composer),
      m_cloudComposer(cloudComposer),
      m_dictionaryLearningComposer(dictionaryLearningComposer),
      m_usageRecorder(std::move(usageRecorder)),
      m_modelIdentifier(std::move(modelIdentifier))
{
}

QCoro::Task<QString> PipelineIntelligenceService::currentModelIdentifier()
{
    // The job returns a copy, so the caller keeps a stable identifier while later jobs may replace
    // the member. It captures `this`: the service has to outlive the task.
    auto read = [this] { return m_modelIdentifier; };
    co_return co_await m_executor.run(std::move(read));
}

QCoro::Task<> PipelineIntelligenceService::prepare(QString modelIdentifier, CancellationToken token)
{
    // The token goes to the load alone, so cancelling it does not hold back this store.
    auto store = [this, modelIdentifier] { m_modelIdentifier = modelIdentifier; };
    co_await m_executor.run(std::move(store));
    // The new identifier stays even when the load fails.
    auto load = m_runtime->load(modelIdentifier, std::move(token));
    co_await std::move(load);
}

QCoro::Task<> PipelineIntelligenceService::pauseLocalModelPreparation()
{
    auto pause = m_runtime->pauseLoad();
    co_await std::move(pause);
}

QCoro::Task<> PipelineIntelligenceService::discardLocalModelDownload()
{
    auto discard = m_runtime->discardDownload();
    co_await std::move(discard);
}

QCoro::Task<LocalModelStatus> PipelineIntelligenceService::modelStatus()
{
    auto status = m_runtime->status();
    co_return co_await std::move(status);
}

// `request` is taken by value and lives in this coroutine's frame. The private routes receive it
// by reference, which stays valid because they are awaited here before the frame ends. A throw in
// here reaches the caller when it awaits the task.
QCoro::Task<IntelligenceResult> PipelineIntelligenceService::process(IntelligenceRequest request,
                                                                     CancellationToken token)
{
    // The trimmed text only decides emptiness; every later step uses the transcript as it came.
    if (UnicodeText::trimmed(request.transcript).isEmpty())
        throw SovriError::emptyTranscription();
    switch (request.mode) {
    case IntelligenceMode::raw:
        // The raw route calls no model, so it has nothing to translate with. A polish gets its
        // transcript back unchanged: "  hi " keeps its spaces.
        if (request.task == IntelligenceTask::translate)
            throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "翻译需要启用 AI"));
        co_return IntelligenceResult{request.transcript, IntelligenceDisposition::insert, std::nullopt,
                                     rawModelIdentifier, IntelligenceResultSource::raw};
    case IntelligenceMode::local: {
        auto local = processLocally(request, std::move(token));
        co_return co_await std::move(local);
    }
    case IntelligenceMode::remote: {
        auto remote = processRemotely(request, std::move(token));
        co_return co_await std::move(remote);
    }
    }
    // Reached only by a mode value that matches none of the cases, as each of them returns or
    // throws.
    throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "翻译需要启用 AI"));
}

QCoro::Task<LocalGeneration> PipelineIntelligenceService::generateLocally(QString modelIdentifier,
                                                                          QString systemPrompt, QString userPrompt,
                                                                          int maxTokens, CancellationToken token)
{
    // The load is awaited first on every call, and if it throws, generate() is not reached. The
    // token is copied here because the generation still needs it.
    auto load = m_runtime->load(modelIdentifier, token);
    co_await std::move(load);
    auto generate = m_runtime->generate(std::move(systemPrompt), std::move(userPrompt), maxTokens, std::move(token));
    co_return co_await std::move(generate);
}

QCoro::Task<IntelligenceResult> PipelineIntelligenceService::processLocally(const IntelligenceRequest& request,
                                                                            CancellationToken token)
{
    // The transcript goes in unprocessed, although the composer's parameter is named for a cleaned
    // one.
    const ComposedPrompts prompts = m_composer.prompts(request, request.transcript);
    // Read once: the load and the result name the same model even if a prepare() comes between.
    auto read = currentModelIdentifier();
    const QString modelIdentifier = co_await std::move(read);
    auto generate = generateLocally(modelIdentifier, prompts.system, prompts.user, processMaximumTokens,
                                    std::move(token));
    const LocalGeneration generation = co_await std::move(generate);

    // An answer cut at the token limit is half a rewrite: it counts as no answer, as on the
    // remote route.
    QString text;
    // A truncated generation leaves `text` empty and so takes the same path as an answer that
    // sanitizes to nothing.
    if (!generation.isTruncated())
        text = sanitizeModelOutput(generation.text);
    if (text.isEmpty()) {
        // The untranslated transcript would pass for a translation, so a translation fails here. A
        // polish can fall back to it, and the result still names the local source and model.
        if (request.task == IntelligenceTask::translate)
            throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "本地模型没有生成有效内容"));
        text = request.transcript;
    }
    co_return IntelligenceResult{text, IntelligenceDisposition::insert, std::nullopt, modelIdentifier,
                                 IntelligenceResultSource::local};
}

QCoro::Task<IntelligenceResult> PipelineIntelligenceService::processRemotely(const IntelligenceRequest& request,
                                                                             CancellationToken token)
{
    // The checks run in a fixed order: configuration, prompts, runtime. All come before CallStart
    // is taken, so a request refused here leaves no usage record.
    if (!request.remoteProvider)
        throw remoteConfigurationMissing();
    const RemoteProviderConfiguration& configuration = *request.remoteProvider;
    // The encoder's failure comes before the runtime check.
    const ComposedPrompts prompts = m_cloudComposer.prompts(request);
    if (!m_remoteRuntime)
        throw remoteRuntimeMissing();

    // Two clocks are read: the UTC date stamps the record, and the steady instant measures the
    // duration, which a change of the system clock therefore cannot distort.
    const CallStart start{QDateTime::currentDateTimeUtc(), std::chrono::steady_clock::now()};
    std::optional<RemoteGeneration> generation;
    std::exception_ptr failure;
    // C++ forbids co_await inside a catch handler, so the exception is stored and the failure
    // record is awaited after the handler has ended. The token is passed as a copy because
    // recordFailure() reads it afterwards.
    try {
        auto call =
            m_remoteRuntime->generate(configuration, prompts.system, prompts.user, processMaximumTokens, token);
        generation = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto write = recordFailure(request.usageFeature, configuration, start, failure, token);
        co_await std::move(write);
        // Rethrows the stored exception itself, so the caller sees the runtime's own error after
        // the record has been handled.
        std::rethrow_exception(failure);
    }
    // An empty `failure` means the call completed, so `generation` holds a value. The record is
    // written before the answer is judged: a truncated or empty reply still counts as a successful
    // call with its tokens.
    auto write = record(request.usageFeature, configuration, start, generation->tokens, true);
    co_await std::move(write);

    // An answer cut at the token limit is half a rewrite: it counts as no answer.
    QString answer;
    if (!generation->truncated) {
        // A polish reply passes through dictateText() before sanitizing; a translation reply is
        // sanitized directly.
        answer = sanitizeModelOutput(request.task == IntelligenceTask::translate
                                         ? generation->text
                                         : CloudPromptComposer::dictateText(generation->text));
    }
    if (answer.isEmpty()) {
        if (request.task == IntelligenceTask::translate)
            throw SovriError::remoteUnavailable(QCoreApplication::translate("Localizable", "远程模型没有生成有效内容"));
        answer = request.transcript;
    }
    co_return IntelligenceResult{answer, IntelligenceDisposition::insert, std::nullopt, configuration.modelIdentifier,
                                 IntelligenceResultSource::remote};
}

QCoro::Task<DictionaryLearningDecision> PipelineIntelligenceService::classifyCorrection(DictionaryLearningRequest request,
                                                                                        CancellationToken token)
{
    if (request.mode() == IntelligenceMode::raw)
        throw SovriError::modelUnavailable(QCoreApplication::translate("Localizable", "自动词典学习需要启用 AI"));
    const QString original = UnicodeText::trimmed(request.originalSpan());
    const QString corrected = UnicodeText::trimmed(request.correctedSpan());
    // Spans that differ only in outer white space teach nothing: "teh " against "teh" returns
    // here, with no model call and no usage record.
    if (original.isEmpty() || corrected.isEmpty() || original == corrected)
        co_return DictionaryLearningDecision::noLearning();

    // The composer gets the request with its spans untrimmed; the trimmed copies serve the check
    // above and the candidate check at the end.
    const ComposedPrompts prompts = m_dictionaryLearningComposer.prompts(request);
    const int maxTokens = DictionaryLearningPromptComposer::maximumOutputTokens;
    QString reply;
    if (request.mode() == IntelligenceMode::local) {
        auto read = currentModelIdentifier();
        const QString modelIdentifier = co_await std::move(read);
        auto generate = generateLocally(modelIdentifier, prompts.system, prompts.user, maxTokens, token);
        // Read as the remote route reads it: a cut reply fails the strict decoder below.
        reply = (co_await std::move(generate)).text;
    } else {
        // Raw mode was refused at the top, so this branch is the remote route. Unlike in
        // processRemotely(), the prompts are already composed by now, so their failure comes
        // before a missing configuration.
        if (!request.remoteProvider())
            throw remoteConfigurationMissing();
        if (!m_remoteRuntime)
            throw remoteRuntimeMissing();
        const RemoteProviderConfiguration& configuration = *request.remoteProvider();
        const CallStart start{QDateTime::currentDateTimeUtc(), std::chrono::steady_clock::now()};
        std::optional<RemoteGeneration> generation;
        std::exception_ptr failure;
        try {
            auto call = m_remoteRuntime->generate(configuration, prompts.system, prompts.user, maxTokens, token);
            generation = co_await std::move(call);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            auto write = recordFailure(AIUsageFeature::dictionaryLearning, configuration, start, failure, token);
            co_await std::move(write);
            std::rethrow_exception(failure);
        }
        auto write = record(AIUsageFeature::dictionaryLearning, configuration, start, generation->tokens, true);
        co_await std::move(write);
        reply = generation->text;
    }

    // Read as it came: the strict decoder refuses a fenced or annotated reply.
    DictionaryLearningDecision decision = DictionaryLearningDecision::decodeStrictJSON(reply);
    for (const DictionaryLearningCandidate& candidate : decision.candidates()) {
        // Each candidate must be found in the user's own edit, and one that is not rejects the
        // whole decision. With "jason file" corrected to "JSON file", the pair "Jason" and "json"
        // passes, while a replacement "YAML" throws.
        if (!containsIgnoringCase(original, candidate.phrase) || !containsIgnoringCase(corrected, candidate.replacement))
            throw DictionaryLearningValidationError(DictionaryLearningValidationError::Kind::invalidCandidate);
    }
    co_return decision;
}

QCoro::Task<RemoteConnectionTestOutcome> PipelineIntelligenceService::testRemoteConnection(
    RemoteProviderConfiguration configuration, CancellationToken token)
{
    // Refused before the clock starts, so a test without a runtime is not recorded.
    if (!m_remoteRuntime)
        throw remoteRuntimeMissing();
    const CallStart start{QDateTime::currentDateTimeUtc(), std::chrono::steady_clock::now()};
    std::optional<RemoteConnectionTestOutcome> outcome;
    std::exception_ptr failure;
    try {
        auto call = m_remoteRuntime->testConnection(configuration, token);
        outcome = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto write = recordFailure(AIUsageFeature::connectionTest, configuration, start, failure, token);
        co_await std::move(write);
        std::rethrow_exception(failure);
    }
    // An outcome that reports failure is recorded as a failed call and still returned.
    auto write = record(AIUsageFeature::connectionTest, configuration, start, outcome->tokens, outcome->succeeded);
    co_await std::move(write);
    co_return *outcome;
}

QCoro::Task<> PipelineIntelligenceService::record(AIUsageFeature feature,
                                                  const RemoteProviderConfiguration& configuration,
                                                  const CallStart& start, std::optional<AITokenUsage> tokens,
                                                  bool succeeded)
{
    if (!m_usageRecorder)
        co_return;
    // The duration is taken here, after the call has ended and before the append, so the time
    // spent storing the record is not counted.
    AIUsageRecord usage(QUuid::createUuid(), start.date, feature, configuration.provider,
                        configuration.modelIdentifier, tokens, elapsedMilliseconds(start.instant), succeeded);
    try {
        auto append = m_usageRecorder->append(std::move(usage));
        co_await std::move(append);
    } catch (...) {
        // Accounting never changes the outcome of the call it accounts for.
    }
}

QCoro::Task<> PipelineIntelligenceService::recordFailure(AIUsageFeature feature,
                                                         const RemoteProviderConfiguration& configuration,
                                                         const CallStart& start, const std::exception_ptr& error,
                                                         const CancellationToken& token)
{
    // Both tests are needed: a cancelled call may surface as an ordinary transport error, and a
    // cancellation error may arrive while this token is still live.
    if (token.isCancelled() || isCancellation(error))
        co_return;
    auto write = record(feature, configuration, start, std::nullopt, false);
    co_await std::move(write);
}

QString PipelineIntelligenceService::sanitizeModelOutput(const QString& text)
{
    static const QString fence = QStringLiteral("```");
    QString cleaned = UnicodeText::trimmed(text);
    // Only a text that opens with a fence is unfenced; a fence further inside an ordinary answer
    // stays. Once it does open with one, every fence in it is removed.
    if (cleaned.startsWith(fence)) {
        // The tagged fence goes first, or removing the bare one would leave "text" behind.
        // "```text\nHi\n```" becomes "\nHi\n" and then "Hi".
        cleaned.remove(fence + QStringLiteral("text"));
        cleaned.remove(fence);
        cleaned = UnicodeText::trimmed(cleaned);
    }
    const QStringList characters = GraphemeClusters::split(cleaned);
    // A lone quotation mark is both first and last, and without this test it would be erased. Two
    // marks with nothing between them give the empty text, which process() treats as no answer.
    if (characters.size() > 1) {
        const QString& first = characters.constFirst();
        const QString& last = characters.constLast();
        // The marks must be a matching pair, straight or curly. One pair is removed and the inside
        // is not trimmed again, so inner spaces and a second pair remain.
        if ((first == u"\"" && last == u"\"") || (first == u"\u201C" && last == u"\u201D"))
            cleaned = characters.mid(1, characters.size() - 2).join(QString());
    }
    return cleaned;
}

}  // namespace sovri
