/*
 * Takes a finished transcription to its end: it picks a result (snippet, raw text or model),
 * delivers it to the target application, stores the history entry and closes the capture on the
 * host. completeCapture drives the steps and the other functions serve it. The session is held
 * weakly and can vanish, or move on to another capture, during any co_await, so the code checks
 * again after waiting and leaves with a CancellationError when the capture is stale. Only a
 * capture that reaches its success or failure end calls endCapture here; an exception leaves that
 * to the caller.
 */
#include "app/capture/CaptureCompletion.h"

#include "app/capture/CaptureNotices.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "core/async/CancellationError.h"
#include "core/contracts/TextDelivering.h"
#include "core/intelligence/SnippetResolver.h"
#include "core/model/SovriError.h"
#include "core/model/history/HistoryPhaseTimings.h"

#include <QCoreApplication>

namespace sovri::CaptureCompletion {

namespace {

const QString rawModelIdentifier = QStringLiteral("raw-apple-speech");
// Also a marker: snippets and raw text both carry the source raw, and processingRouteOf tells them
// apart by this identifier alone.
const QString snippetModelIdentifier = QStringLiteral("local-snippet");

// The capture is still the one being served and its task was not cancelled.
bool isCurrent(const AppSession& session, const CaptureSession& capture, const CancellationToken& token)
{
    // The ids are compared because a newer capture may have become the active one while this one
    // was waiting.
    return !token.isCancelled() && session.activeSession() && session.activeSession()->id() == capture.id();
}

// Called after a wait and before touching shared state. The session pointer is tested first, since
// isCurrent dereferences it.
void requireCurrent(const QPointer<AppSession>& session, const CaptureSession& capture, const CancellationToken& token)
{
    if (!session || !isCurrent(*session, capture, token))
        throw CancellationError();
}

// Cancels the model-status poll however the model step ends.
struct PollGuard {
    // Empty on the remote route, where no poll is started and the destructor has nothing to
    // cancel.
    std::optional<SessionTask> task;
    ~PollGuard()
    {
        if (task)
            task->cancel();
    }
};

// A result and whether it is the raw transcript standing in for a failed model call. The flag
// later selects the HUD feedback and the trace outcome; a capture set to raw mode leaves it false,
// because nothing failed.
struct ModelOutcome {
    IntelligenceResult result;
    bool usedRawFallback = false;
};

// The model route with its fallback. A CancellationError counts as the capture's cancellation only
// when the capture's own token was cancelled or it is no longer current; one the service raised by
// itself (a local load that was paused) is that service's failure.
QCoro::Task<ModelOutcome> callModel(QPointer<AppSession> session, CaptureCompletionHost* host,
                                    CaptureSession capture, IntelligenceRequest request, CancellationToken token)
{
    const bool local = capture.intelligenceMode() == IntelligenceMode::local;
    PollGuard poll;
    if (local)
        poll.task = host->startModelStatusPoll();
    // The coroutine holds its own reference, so the service stays alive during the call even if
    // the session is destroyed.
    const std::shared_ptr<IntelligenceProcessing> intelligence = session->dependencies().intelligence;
    ModelOutcome outcome;
    // The exception is kept and judged after the handler, where the session can be checked first
    // and where co_await is allowed again.
    std::exception_ptr failure;
    try {
        QCoro::Task<IntelligenceResult> call = intelligence->process(request, token);
        outcome.result = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session)
        throw CancellationError();
    if (failure) {
        // Both conditions are needed. Another kind of error on a stale dictation still takes the
        // fallback, and requireCurrent in completeCapture then stops it before delivery.
        if (CancellationError::isHeldBy(failure) && !isCurrent(*session, capture, token))
            throw CancellationError();
        // Translation has no raw fallback: the transcript is still in the spoken language, so
        // inserting it would pass untranslated text off as the result.
        if (capture.mode() == CaptureMode::translation) {
            // Thrown on as a cancellation, the finishing task would leave the capture to a
            // cancellation cleanup that never comes.
            if (CancellationError::isHeldBy(failure))
                throw SovriError::modelUnavailable(key(QT_TRANSLATE_NOOP("Localizable", "模型请求已取消")));
            std::rethrow_exception(failure);
        }
        // Throws emptyTranscription if the trimmed transcript is empty, so a failed model call
        // cannot lead to an empty insertion.
        outcome.result = rawIntelligenceResult(request);
        outcome.usedRawFallback = true;
    }
    // Read after a success and after a fallback alike, since a failed local call may have changed
    // the status too. A translation that failed has already left by an exception.
    if (local) {
        const LocalModelStatus status = co_await intelligence->modelStatus();
        if (!session)
            throw CancellationError();
        session->setModelStatus(status);
    }
    co_return outcome;
}

// Snippet, raw route or model, in this order.
QCoro::Task<ModelOutcome> chooseResult(QPointer<AppSession> session, CaptureCompletionHost* host,
                                       CaptureSession capture, IntelligenceRequest request, CancellationToken token)
{
    // Snippets are tried before the mode is looked at, so a matching dictation calls no model even
    // when the capture is set to a local or remote one.
    if (capture.mode() == CaptureMode::dictation) {
        const std::optional<DictionaryEntry> snippet = SnippetResolver::resolve(
            request.transcript, session->dictionaryEntries(), capture.context().bundleIdentifier);
        if (snippet) {
            ModelOutcome outcome{snippetResult(*snippet), false};
            co_return outcome;
        }
    }
    if (capture.intelligenceMode() == IntelligenceMode::raw) {
        ModelOutcome outcome{rawIntelligenceResult(request), false};
        co_return outcome;
    }
    QCoro::Task<ModelOutcome> call = callModel(session, host, std::move(capture), std::move(request), std::move(token));
    ModelOutcome outcome = co_await std::move(call);
    co_return outcome;
}

// Phase timings, then the entry (or, with retention "never", the deletion of its recording), the
// historySaved mark, the retention purge (success only) and the usage figures.
QCoro::Task<> storeEntry(QPointer<AppSession> session, CaptureCompletionHost* host, HistoryEntry entry,
                         CaptureTraceOutcome outcome, QUuid generation, CaptureSession capture,
                         CancellationToken token)
{
    // Computed before the historySaved mark below, so the stored timings cannot include the save
    // itself. Without a current trace they stay empty.
    if (const std::optional<CaptureTrace>& trace = host->traceRecorder().current())
        entry.phaseTimings = HistoryPhaseTimings::fromTrace(*trace, outcome);
    // Read once, so that a preference changed during the waits below cannot save under one
    // retention and purge under another.
    const HistoryRetention retention = session->preferences().historyRetention;
    const bool keeps = retention != HistoryRetention::never;
    if (!keeps) {
        if (AppSessionAudioFileStore* store = session->audioFileStore()) {
            QCoro::Task<> deletion = store->deleteRecording(entry.audioRelativePath);
            co_await std::move(deletion);
        }
    } else {
        const std::shared_ptr<HistoryRepository> history = session->dependencies().history;
        QCoro::Task<> saving = history->save(entry);
        co_await std::move(saving);
    }
    // A cancellation noticed here does not undo the save or the deletion; it only skips the purge
    // and the usage figures.
    requireCurrent(session, capture, token);
    host->markCaptureMilestone(CaptureMilestone::historySaved, generation, session->clock().monotonicNow());
    const QDateTime now = session->clock().now();
    bool purged = false;
    if (outcome != CaptureTraceOutcome::deliveryFailed) {
        QCoro::Task<std::optional<QList<HistoryEntry>>> purge = session->applyHistoryRetention(retention, now);
        // Answered with no entries only when it removed some (or purges nothing at all).
        purged = !(co_await std::move(purge)) && retention != HistoryRetention::forever && keeps;
        requireCurrent(session, capture, token);
    }
    // By the entries that changed: a recount of the whole history on each dictation grows with it.
    std::optional<HistoryEntry> saved;
    // With retention "never" nothing was stored, so the usage update gets no entry to count.
    if (keeps)
        saved = entry;
    QCoro::Task<> reload = session->reloadHistoryUsageAfterCapture(std::move(saved), retention, purged, now);
    co_await std::move(reload);
    requireCurrent(session, capture, token);
}

// Run by the deliverer through onCommit, so a stale capture returns quietly instead of throwing
// into the deliverer. The token is not consulted: once text is committed for the active capture,
// that is recorded even if a cancellation has been requested meanwhile.
void handleDeliveryCommit(const QPointer<AppSession>& session, CaptureCompletionHost* host,
                          const CaptureSession& capture, const QUuid& generation, bool usedRawFallback)
{
    if (!session || !session->activeSession() || session->activeSession()->id() != capture.id())
        return;
    host->markCaptureMilestone(CaptureMilestone::deliveryCommitted, generation, session->clock().monotonicNow());
    session->setCommittedTextDeliverySessionID(capture.id());
    session->captureNotices().showDeliveryFeedback(usedRawFallback ? HUDDeliveryFeedback::deliveredRawFallback
                                                                   : HUDDeliveryFeedback::delivered);
}

}  // namespace

// Removes whitespace at both ends and leaves the inside alone: "  hello  world\n" becomes "hello
// world".
QString trimmedTranscript(const QString& rawText)
{
    return rawText.trimmed();
}

// Snippets are matched by chooseResult before any model is called, so the model request carries
// only the other entries, in their original order.
QList<DictionaryEntry> dictionaryForModels(const QList<DictionaryEntry>& entries)
{
    QList<DictionaryEntry> kept;
    for (const DictionaryEntry& entry : entries)
        if (!entry.isSnippet())
            kept.append(entry);
    return kept;
}

// Every mode except translation becomes a polish task. The transcript is expected to be trimmed
// already, while the dictionary is filtered here, so callers pass the full list.
IntelligenceRequest makeRequest(const CaptureSession& session, const QString& trimmedTranscript,
                                const QList<DictionaryEntry>& dictionaryEntries)
{
    return IntelligenceRequest{
        .task = session.mode() == CaptureMode::translation ? IntelligenceTask::translate : IntelligenceTask::polish,
        .mode = session.intelligenceMode(),
        .remoteProvider = session.remoteProvider(),
        .transcript = trimmedTranscript,
        .selectedText = session.context().selectedText,
        .targetLanguage = session.targetLanguage(),
        .context = session.context(),
        .dictionary = dictionaryForModels(dictionaryEntries),
        .toneInstruction = session.toneInstruction(),
    };
}

IntelligenceResult rawIntelligenceResult(const IntelligenceRequest& request)
{
    // Trimmed again because a request can be built elsewhere; on trimmed text this changes
    // nothing.
    const QString text = trimmedTranscript(request.transcript);
    if (text.isEmpty())
        throw SovriError::emptyTranscription();
    return IntelligenceResult{.text = text,
                              .disposition = IntelligenceDisposition::insert,
                              .url = std::nullopt,
                              .modelIdentifier = rawModelIdentifier,
                              .source = IntelligenceResultSource::raw};
}

// The replacement goes out exactly as stored. Its source is raw because no model took part, which
// also makes wasEnhanced false in the history entry.
IntelligenceResult snippetResult(const DictionaryEntry& entry)
{
    return IntelligenceResult{.text = entry.replacement,
                              .disposition = IntelligenceDisposition::insert,
                              .url = std::nullopt,
                              .modelIdentifier = snippetModelIdentifier,
                              .source = IntelligenceResultSource::raw};
}

HistoryProcessingRoute processingRouteOf(const IntelligenceResult& result)
{
    // Must come before the switch: a snippet's source is raw, so the switch alone would report it
    // as the raw route.
    if (result.modelIdentifier == snippetModelIdentifier)
        return HistoryProcessingRoute::localSnippet;
    switch (result.source) {
    case IntelligenceResultSource::local:
        return HistoryProcessingRoute::local;
    case IntelligenceResultSource::remote:
        return HistoryProcessingRoute::remote;
    case IntelligenceResultSource::raw:
        break;
    }
    return HistoryProcessingRoute::raw;
}

HistoryContextReceipt historyContextReceipt(const CaptureSession& session, const IntelligenceResult& result,
                                            const QList<DictionaryEntry>& dictionaryEntries)
{
    return HistoryContextReceipt::forCapture(session.context(), dictionaryEntries, session.toneInstruction(),
                                             result.source == IntelligenceResultSource::remote,
                                             session.remoteProvider());
}

// The entry starts as completed and without timings. The failure path changes the status and
// storeEntry fills in the timings. It takes the capture's id, the same one the recovery notice
// carries, and keeps the untrimmed transcript beside the final text.
HistoryEntry makeHistoryEntry(const CaptureSession& session, const SpeechTranscription& transcription,
                              const IntelligenceResult& result, const QList<DictionaryEntry>& dictionaryEntries)
{
    const CapturedContext& context = session.context();
    return HistoryEntry{
        .id = session.id(),
        .createdAt = session.startedAt(),
        .mode = session.mode(),
        .rawText = transcription.rawText,
        .finalText = result.text,
        .answerText = std::nullopt,
        .targetLanguage = session.targetLanguage(),
        .sourceLanguage = transcription.localeIdentifier,
        .duration = transcription.duration,
        .applicationName = context.applicationName,
        .bundleIdentifier = context.bundleIdentifier,
        .windowTitle = context.windowTitle,
        .status = HistoryStatus::completed,
        .wasEnhanced = result.source != IntelligenceResultSource::raw,
        .audioRelativePath = transcription.audioRelativePath,
        .processedText = std::nullopt,
        .processingRoute = processingRouteOf(result),
        .modelIdentifier = result.modelIdentifier,
        .contextReceipt = historyContextReceipt(session, result, dictionaryEntries),
        .phaseTimings = std::nullopt,
    };
}

// The arguments are taken by value because they must live in the coroutine across its waits. The
// host is a plain pointer that is never checked, so it has to outlive the whole run. Errors from
// choosing the result or writing the history also reach the caller, without endCapture having been
// called.
QCoro::Task<> completeCapture(QPointer<AppSession> session, CaptureCompletionHost* host,
                              CaptureSession captureSession, QUuid generation,
                              SpeechTranscription transcription, CancellationToken token)
{
    if (!session)
        throw CancellationError();
    const CaptureSession capture = captureSession;

    // ---- Request and route
    IntelligenceRequest request =
        makeRequest(capture, trimmedTranscript(transcription.rawText), session->dictionaryEntries());
    QCoro::Task<ModelOutcome> choosing = chooseResult(session, host, capture, std::move(request), token);
    const ModelOutcome chosen = co_await std::move(choosing);
    if (!session)
        throw CancellationError();
    const IntelligenceResult& result = chosen.result;
    const bool usedRawFallback = chosen.usedRawFallback;
    host->setProcessingRoute(processingRouteOf(result), generation);
    host->markCaptureMilestone(CaptureMilestone::processingFinished, generation, session->clock().monotonicNow());
    // Last check before delivery: a capture cancelled while the model ran must not type anything.
    requireCurrent(session, capture, token);
    HistoryEntry entry = makeHistoryEntry(capture, transcription, result, session->dictionaryEntries());

    // ---- Delivery: answers and links are refused and take the failure path.
    std::exception_ptr failure;
    // From here exactly one of the two gets set: the receipt when delivery succeeded, otherwise
    // the failure. The code below branches on the receipt alone.
    std::optional<TextDeliveryReceipt> receipt;
    if (host->isDeliveryWithheld(generation)) {
        // Nothing may be typed behind a locked screen, not even once it is unlocked again.
        failure = std::make_exception_ptr(SovriError::secureField());
    } else if (result.disposition == IntelligenceDisposition::showAnswer) {
        failure = std::make_exception_ptr(
            SovriError::modelUnavailable(key(QT_TRANSLATE_NOOP("Localizable", "此版本已关闭指令回答"))));
    } else if (result.disposition == IntelligenceDisposition::openURL) {
        failure = std::make_exception_ptr(
            SovriError::modelUnavailable(key(QT_TRANSLATE_NOOP("Localizable", "此版本已关闭指令打开链接"))));
    } else {
        session->setPhase(CapturePhase::inserting);
        // Cleared before each delivery so that an earlier capture's id cannot pass for this one's
        // commit; handleDeliveryCommit sets it again.
        session->setCommittedTextDeliverySessionID(std::nullopt);
        session->updateHUD();
        // Captures copies and a weak session pointer, since the deliverer decides when to call it
        // and the session may be gone by then.
        std::function<void()> onCommit = [session, host, capture, generation, usedRawFallback] {
            handleDeliveryCommit(session, host, capture, generation, usedRawFallback);
        };
        const std::shared_ptr<TextDelivering> deliverer = session->dependencies().textDelivery;
        try {
            QCoro::Task<TextDeliveryReceipt> delivery =
                deliverer->deliver(result.text, capture.context(),
                                   result.disposition == IntelligenceDisposition::replaceSelection,
                                   TextDeliveryTargetPolicy::requireCurrent, std::move(onCommit));
            receipt = co_await std::move(delivery);
        } catch (...) {
            // A cancellation is kept here as well and sorted out below, ahead of the recovery
            // steps.
            failure = std::current_exception();
        }
        if (!session)
            throw CancellationError();
    }

    if (receipt) {
        // ---- Success
        host->markCaptureMilestone(CaptureMilestone::deliveryFinished, generation, session->clock().monotonicNow());
        // The text has already been delivered, so a cancellation from here on skips only the
        // bookkeeping that follows.
        requireCurrent(session, capture, token);
        // Counts hands-free captures that are not quick dictation. A count of 19 becomes 20, after
        // which the condition fails and the preferences are no longer written for it.
        if (session->isHandsFreeCapture() && !session->isQuickDictateCapture()
            && session->preferences().handsFreeStopHintUseCount < 20) {
            session->modifyPreferences([](UserPreferences& preferences) { ++preferences.handsFreeStopHintUseCount; });
            session->savePreferences();
        }
        // Set before the history is written, so the text can be pasted again even if storing it
        // fails.
        session->setLastResult(result.text);
        const CaptureTraceOutcome outcome =
            usedRawFallback ? CaptureTraceOutcome::completedWithRawFallback : CaptureTraceOutcome::completed;
        QCoro::Task<> storing = storeEntry(session, host, entry, outcome, generation, capture, token);
        co_await std::move(storing);
        // Decided by the mode set for the capture, not by the route taken: a model dictation that
        // fell back to raw text is still observed.
        if (capture.mode() == CaptureMode::dictation && capture.intelligenceMode() != IntelligenceMode::raw
            && session->preferences().automaticDictionaryLearningEnabled)
            host->observeDeliveredText(result.text, *receipt);
        host->finishCaptureTrace(outcome, nullptr, generation);
        host->endCapture(CapturePhase::idle, std::nullopt);
        co_return;
    }

    // ---- Failure: the text goes to the clipboard and the recovery notice.
    if (CancellationError::isHeldBy(failure))
        throw CancellationError();
    host->markCaptureMilestone(CaptureMilestone::deliveryFinished, generation, session->clock().monotonicNow());
    requireCurrent(session, capture, token);
    session->setLastResult(result.text);
    // Must be set before storeEntry below, which takes its own copy of the entry.
    entry.status = HistoryStatus::failed;
    // A failed copy does not stop the recovery; it only changes the message and the flag in the
    // notice. The handler swallows a cancellation as well, so requireCurrent afterwards has to
    // detect a real one.
    bool copied = true;
    try {
        const std::shared_ptr<RecoveryTextCopying> copier = session->dependencies().recoveryText;
        QCoro::Task<> copying = copier->copyForRecovery(result.text);
        co_await std::move(copying);
    } catch (...) {
        copied = false;
    }
    requireCurrent(session, capture, token);
    const QString applicationName = capture.context().applicationName;
    RecoveryPresentation presentation{capture.id(), applicationName, result.text,
                                      session->localizedText(CaptureNotices::recoveryMessage(copied)), copied};
    // Shown before the history is stored, so the user gets the text back without waiting for that,
    // and even if storing fails.
    session->captureNotices().presentRecovery(std::move(presentation));
    QCoro::Task<> storing =
        storeEntry(session, host, entry, CaptureTraceOutcome::deliveryFailed, generation, capture, token);
    co_await std::move(storing);
    host->finishCaptureTrace(CaptureTraceOutcome::deliveryFailed, nullptr, generation);
    // Also when the lock came while the paste ran: the deliverer then refused it for that reason.
    // A desktop that would not let us type is named as the cause: the user can change that.
    const std::optional<QString> refusal = DesktopTypingRefusal::of(failure);
    host->endCapture(CapturePhase::failed,
                     host->isDeliveryWithheld(generation) ? SovriError::secureField().errorDescription()
                     : refusal ? *refusal
                               : key(QT_TRANSLATE_NOOP("Localizable", "未能写入 %1")).arg(applicationName));
}

}  // namespace sovri::CaptureCompletion
