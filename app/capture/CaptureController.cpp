// The capture's entry operations, its trace, and the two ways it ends early: cancellation with its
// cleanup, and failure with the return to idle.
#include "app/capture/CaptureController.h"

#include "app/capture/CaptureNotices.h"
#include "app/capture/CaptureSleep.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "linux/panels/FloatingPanelController.h"

#include <QCoreApplication>
#include <QLoggingCategory>

namespace sovri {

namespace {

Q_LOGGING_CATEGORY(captureLog, "app.sovri.mac.capture")

bool isFinishedPhase(CapturePhase phase)
{
    // These are the phases from which a new capture may begin. The listening, transcribing,
    // enhancing and inserting phases are absent, so toggleCapture and enterHandsFreeMode do not
    // start a second capture over a running one.
    return phase == CapturePhase::idle || phase == CapturePhase::success || phase == CapturePhase::failed
        || phase == CapturePhase::cancelled;
}

QCoro::Task<> stopObservingDeliveredText(std::shared_ptr<DeliveredTextObserving> observer)
{
    // startCapture drops the returned task without awaiting it. The observer is therefore taken as
    // a shared_ptr by value: the coroutine's own copy keeps it alive across the suspension.
    co_await observer->stopObserving();
}

// Awaits `work` in the background and says so through `done`; its failure counts as an end.
QCoro::Task<> signalWhenDone(QCoro::Task<> work, CancellationToken done)
{
    // Nobody awaits this coroutine, so an exception would have no receiver. Swallowing it also
    // makes sure that `done` is cancelled after a failure; otherwise completesWithin would sit out
    // its whole limit.
    try {
        co_await work;
    } catch (...) {
    }
    done.cancel();
}

// True when `work` completes within `limit`; false once the limit has passed (or `lifetime` was
// cancelled), with the work left running on its own.
QCoro::Task<bool> completesWithin(SessionClock& clock, QCoro::Task<> work, std::chrono::milliseconds limit,
                                  CancellationToken lifetime)
{
    // A cancellation token serves as the completion signal here: cancelling `done` means "stop
    // sleeping". It has to exist before the work starts, because QCoro tasks run at once and the
    // work may finish before the sleep is reached.
    const CancellationToken done;
    signalWhenDone(std::move(work), done);
    // The callback wakes the sleep as soon as the lifetime ends. The registration must stay in a
    // local variable for the duration of the wait, and the callback holds its own copy of the
    // token.
    const CancellationRegistration ended = lifetime.onCancel([wake = done] { wake.cancel(); });
    co_await sleepIgnoringFailure(clock, limit, done);
    // Both tokens are needed to tell the three endings apart. Work finished: `done` is cancelled,
    // `lifetime` is not, result true. Limit passed: `done` is not cancelled, result false.
    // Lifetime ended: the callback cancelled `done` too, so only the second test turns the result
    // into false.
    co_return done.isCancelled() && !lifetime.isCancelled();
}

}  // namespace

CaptureController::CaptureController(AppSession& session)
    : m_session(session), m_hotkeyTriggers(session), m_timers(session)
{
}

CaptureController::~CaptureController()
{
    // Tasks still suspended end at their next resumption: they find the session gone.
    cancelTask(m_completionTask);
    cancelTask(m_eventTask);
    // Ends the waits that belong to no task slot: the return to idle after a failure and the
    // bounded clean-up.
    m_lifetime.cancel();
}

// Cancels before letting go of the handle, and accepts an empty slot. Cancellation is cooperative:
// the coroutine keeps its own copy of the SessionTask and stops where it next looks at the token.
void CaptureController::cancelTask(std::optional<SessionTask>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

// A coroutine is current only while its capture still owns the generation and its own token is
// alive. After cancelCapture, failCapture or endCapture the generation is empty, and an empty
// optional never equals an id, so the result is false.
bool CaptureController::isCurrent(const QUuid& captureID, const SessionTask& task) const
{
    return m_captureGeneration == captureID && !task.token.isCancelled();
}

bool CaptureController::isActive(const QUuid& sessionID) const
{
    const std::optional<CaptureSession>& active = m_session.activeSession();
    return active && active->id() == sessionID;
}

// ---- Entry points

void CaptureController::toggleCapture(CaptureMode mode)
{
    if (m_session.isCleaningCapture())
        return;
    // Tested ahead of the phase because startCapture raises this flag without changing the phase
    // itself. The phase may still read as finished here, and the press would be taken for a new
    // start. A press for another mode is ignored.
    if (m_session.isStartingCapture()) {
        // A second press while starting: the user changed their mind.
        if (m_session.activeMode() == mode)
            cancelCapture(true);
        return;
    }
    // A press during transcribing, enhancing or inserting matches neither branch and does nothing,
    // and so does a press for another mode while listening.
    const CapturePhase phase = m_session.phase();
    if (isFinishedPhase(phase))
        startCapture(mode, false, false, std::nullopt);
    else if (phase == CapturePhase::listening && m_session.activeMode() == mode)
        finishCapture();
}

// Works in three stages: refusals, which leave a note for the user or return silently; a reset of
// everything the previous capture left behind; then the new id, trace and flags, before the start
// sequence runs as a coroutine. A new refusal belongs ahead of the reset, so that it does not
// disturb what is on screen.
void CaptureController::startCapture(CaptureMode mode, bool handsFree, bool quickDictate,
                                     std::optional<MonotonicInstant> pressedAt)
{
    AppSession& session = m_session;
    if (session.isShortcutConfigurationActive()) {
        session.setCurrentError(text(QT_TRANSLATE_NOOP("Localizable", "快捷键测试期间不会开始录音")));
        return;
    }
    if (session.dependencies().startupStorageError) {
        session.setCurrentError(text(QT_TRANSLATE_NOOP("Localizable", "本地数据目录尚未准备完成")));
        return;
    }
    if (session.dependencies().identityMonitor->legacyApplicationIsRunning()) {
        session.setCurrentError(text(QT_TRANSLATE_NOOP(
            "Localizable", "检测到旧版 Sovri 工程身份仍在运行。请退出旧版后继续使用，以避免两个全局快捷键监听器同时生效。")));
        return;
    }
    if (session.isCleaningCapture() || session.isCaptureInProgress() || mode == CaptureMode::ask)
        return;
    // ensureIntelligenceAvailable has already reported the reason when it returns false, either
    // through failCapture or through the consent prompt, so nothing is added here.
    if (mode == CaptureMode::dictation && !ensureIntelligenceAvailable(mode))
        return;
    const UserPreferences& preferences = session.preferences();
    // A local translation would have the runtime download the model: not without the consent.
    if (mode == CaptureMode::translation && preferences.intelligenceMode() == IntelligenceMode::local
        && !preferences.hasApprovedModelDownload) {
        askForModelDownloadConsent(mode);
        return;
    }

    session.cancelDeliveredTextObservation();
    stopObservingDeliveredText(session.dependencies().deliveredTextObserver);
    session.captureNotices().clearRecoveryForNewCapture();
    // The capture covers a hovered toast, whose leave then never comes: its timer runs again.
    session.setDictionaryLearningToastHovering(false);
    clearHUDDeliveryFeedback();
    resetSilenceMonitor();
    session.hudController().setAnchorScreenPoint(std::nullopt);

    // A working copy, so the fallback below lasts for this capture and leaves the stored
    // preference alone. Dictation with a local model that is not ready becomes raw; translation in
    // the same state stays local.
    IntelligenceMode intelligenceMode = preferences.intelligenceMode();
    if (mode == CaptureMode::dictation && intelligenceMode == IntelligenceMode::local && !session.isLocalModelReady())
        intelligenceMode = IntelligenceMode::raw;
    // Taken once at the start and moved into the StartRequest, so the request holds its own
    // configuration. It stays absent for local and raw captures.
    std::optional<RemoteProviderConfiguration> remoteProvider;
    if (intelligenceMode == IntelligenceMode::remote)
        remoteProvider = trimmedRemoteProviderConfiguration(preferences.remoteProvider);

    // One id serves as both the capture generation and the trace id. Storing it makes isCurrent
    // false for coroutines that still carry an earlier capture's id.
    const QUuid captureID = QUuid::createUuid();
    m_captureGeneration = captureID;
    const MonotonicInstant now = session.clock().monotonicNow();
    // Closes a trace that is still open before the recorder begins the next one. No id is passed
    // on purpose: m_captureGeneration already names the new capture, while the recorder still
    // holds the old trace.
    finishCaptureTrace(CaptureTraceOutcome::cancelled, nullptr, std::nullopt);
    // Without a press time both instants are `now`, so the trace begins with no gap between press
    // and start. With one, the time from press to start is kept.
    const CaptureTrace trace(captureID, mode, intelligenceMode, pressedAt.value_or(now), now);
    m_traceRecorder.begin(trace);
    session.dependencies().captureTrace->captureTraceDidBegin(trace);

    session.setCommittedTextDeliverySessionID(std::nullopt);
    session.setActiveMode(mode);
    session.setHandsFreeCapture(handsFree);
    session.setQuickDictateCapture(quickDictate && mode == CaptureMode::dictation);
    session.setQuickDictateDetectedSpeech(false);
    session.setCaptureError(std::nullopt);
    session.setPartialTranscript(QString());
    session.setPartialTranscriptIsStable(false);
    session.setAudioLevel(0);
    session.setCaptureElapsed(0);
    // Set after the other fields, with the HUD update last, so the HUD is refreshed once from a
    // complete state and not from a mix of two captures.
    session.setStartingCapture(true);
    session.updateHUD();
    markCaptureMilestone(CaptureMilestone::hudArmed, m_captureGeneration, session.clock().monotonicNow());

    // The start sequence, the transcription and the clean-up after a cancellation share this one
    // slot, so beginning one of them cancels the one before it.
    cancelTask(m_completionTask);
    const SessionTask task = SessionTask::make();
    // Stored before the coroutine is called, because it runs synchronously up to its first
    // suspension and could otherwise meet an empty slot.
    m_completionTask = task;
    runCaptureStartSequence(&session, StartRequest{mode, captureID, intelligenceMode, std::move(remoteProvider)}, task);
}

// Leaves the listening phase at once, so a second call is turned away by the first check.
// Generation and trace are kept, unlike in cancelCapture, because the same capture goes on into
// transcription.
void CaptureController::finishCapture()
{
    AppSession& session = m_session;
    if (session.phase() != CapturePhase::listening || !session.activeSession())
        return;
    markCaptureMilestone(CaptureMilestone::stopRequested, m_captureGeneration, session.clock().monotonicNow());
    session.dependencies().hotkeys->resetTransientState();
    m_timers.stopCaptureTimer();
    resetSilenceMonitor();
    session.setPhase(CapturePhase::transcribing);
    session.setAudioLevel(0);
    session.updateHUD();
    cancelTask(m_completionTask);
    const SessionTask task = SessionTask::make();
    m_completionTask = task;
    stopAndTranscribe(&session, task);
}

void CaptureController::cancelCapture(bool resetHotkeyState)
{
    AppSession& session = m_session;
    if (!session.isCaptureInProgress())
        return;
    // Once the paste has been committed the capture finishes normally.
    const std::optional<CaptureSession>& active = session.activeSession();
    // Example: while inserting, a committed id equal to the active id means the text is already on
    // its way and the cancellation is refused; with no committed id yet, an active capture can
    // still be cancelled. Two absent ids compare equal and refuse as well.
    const std::optional<QUuid> activeID = active ? std::optional<QUuid>(active->id()) : std::nullopt;
    if (session.phase() == CapturePhase::inserting && session.committedTextDeliverySessionID() == activeID)
        return;

    finishCaptureTrace(CaptureTraceOutcome::cancelled, nullptr, std::nullopt);
    m_captureGeneration.reset();
    session.setCommittedTextDeliverySessionID(std::nullopt);
    m_activeHotkeyOrigin.reset();
    m_hotkeyTriggers.clearPending();
    session.setStartingCapture(false);
    session.setWaitingForSpeechResources(false);
    // Holds back new captures until cleanUpCancelledCapture clears it. The pending hotkeys were
    // emptied just above, so whatever is found there afterwards was pressed during the clean-up
    // and is replayed.
    session.setCleaningCapture(true);
    session.setActiveSession(std::nullopt);
    session.setCaptureError(std::nullopt);
    clearHUDDeliveryFeedback();
    resetSilenceMonitor();
    session.setPhase(CapturePhase::cancelled);
    session.updateHUD();
    cancelTask(m_completionTask);
    if (resetHotkeyState)
        session.dependencies().hotkeys->resetTransientState();
    const SessionTask task = SessionTask::make();
    m_completionTask = task;
    cleanUpCancelledCapture(&session, task);
}

// Stops speech and observation within a limit, then either replays the presses made meanwhile or
// lets the cancelled phase show briefly before going idle. The session can vanish during any wait,
// so `self` is tested after each one and the controller is fetched from it again.
QCoro::Task<> CaptureController::cleanUpCancelledCapture(QPointer<AppSession> self, SessionTask task)
{
    const bool cleanedUp = co_await cancelSpeechAndObservationWithin(self);
    if (!self)
        co_return;
    if (!cleanedUp) {
        // No capture can start while cleaning, so this is still the cancelled one.
        self->setCleaningCapture(false);
        CaptureController& capture = self->capture();
        capture.cancelTask(capture.m_eventTask);
        capture.m_timers.stopCaptureTimer();
        // endCapture also empties the pending hotkeys, so presses made during a clean-up that was
        // given up are not replayed. The trace needs no end here: cancelCapture has already
        // finished it as cancelled.
        capture.endCapture(CapturePhase::failed, text(QT_TRANSLATE_NOOP("Localizable", "语音服务没有及时停止，本次录音已结束")));
        capture.returnToIdleAfterDelay(self, capture.m_lifetime, ++capture.m_failureGeneration);
        co_return;
    }
    {
        // The block limits the controller reference to the stretch before the next suspension,
        // after which it could dangle.
        CaptureController& capture = self->capture();
        capture.cancelTask(capture.m_eventTask);
        capture.m_timers.stopCaptureTimer();
        self->setHandsFreeCapture(false);
        self->setQuickDictateCapture(false);
        self->setQuickDictateDetectedSpeech(false);
    }
    co_await sleepIgnoringFailure(self->clock(), std::chrono::milliseconds(20), task.token);
    if (!self)
        co_return;
    // Must come before the replay: toggleCapture, startCapture and enterHandsFreeMode turn presses
    // away while this flag is set.
    self->setCleaningCapture(false);

    CaptureController& capture = self->capture();
    if (!capture.m_hotkeyTriggers.pending().isEmpty()) {
        // The list is moved into a local first, since handling a press can start or cancel a
        // capture, and cancelling empties the controller's own list.
        const QList<PendingCaptureHotkey> replay = capture.m_hotkeyTriggers.takePending();
        self->setPhase(CapturePhase::idle);
        self->setPartialTranscript(QString());
        self->setCaptureElapsed(0);
        self->updateHUD();
        // A replayed press may start a capture whose own task replaces this one; the session stays.
        for (const PendingCaptureHotkey& pending : replay)
            self->capture().hotkeyTriggers().handle(pending.trigger, pending.mode);
        co_return;
    }
    co_await sleepIgnoringFailure(self->clock(), std::chrono::milliseconds(350), task.token);
    if (!self)
        co_return;
    // During the wait a new capture may have started or failed; each condition leaves the phase to
    // its new owner. Undisturbed, the cancelled phase lasts about 370 ms beyond the speech
    // clean-up: 20 ms plus 350 ms.
    if (!self->capture().m_captureGeneration && !self->activeSession() && self->phase() == CapturePhase::cancelled) {
        self->setPhase(CapturePhase::idle);
        self->setPartialTranscript(QString());
        self->setCaptureElapsed(0);
        self->updateHUD();
    }
}

void CaptureController::enterHandsFreeMode(CaptureMode mode)
{
    AppSession& session = m_session;
    if (session.isCleaningCapture())
        return;
    const bool sameMode = session.activeMode() == mode;
    // A capture of the same mode that is starting or listening is converted in place and keeps its
    // id, trace and recording. Only from a finished phase is a new one started.
    if ((session.isStartingCapture() || session.phase() == CapturePhase::listening) && sameMode) {
        m_activeHotkeyOrigin.reset();
        session.setHandsFreeCapture(true);
        session.updateHUD();
    } else if (isFinishedPhase(session.phase())) {
        startCapture(mode, true, false, std::nullopt);
    }
}

bool CaptureController::withholdDelivery()
{
    const CapturePhase phase = m_session.phase();
    const bool processing =
        phase == CapturePhase::transcribing || phase == CapturePhase::enhancing || phase == CapturePhase::inserting;
    if (!m_captureGeneration || m_session.isStartingCapture() || !m_session.activeSession() || !processing)
        return false;
    // The mark is the capture's id, not a flag, so it needs no reset: the next capture gets a new
    // id and does not match it.
    m_withheldDelivery = m_captureGeneration;
    return true;
}

// ---- The intelligence gate and the tone

bool CaptureController::ensureIntelligenceAvailable(CaptureMode mode)
{
    const UserPreferences& preferences = m_session.preferences();
    switch (preferences.intelligenceMode()) {
    case IntelligenceMode::raw:
        if (mode == CaptureMode::dictation)
            return true;
        failCapture(std::make_exception_ptr(SovriError::modelUnavailable(
            text(QT_TRANSLATE_NOOP("Localizable", "请在“智能处理”中选择本地 AI 或 API 模型")))));
        return false;
    case IntelligenceMode::remote: {
        // The three fields a request needs, not the provider's own readiness rule.
        const RemoteProviderConfiguration provider = trimmedRemoteProviderConfiguration(preferences.remoteProvider);
        if (!provider.baseURL.isEmpty() && !provider.modelIdentifier.isEmpty() && !provider.apiKey.isEmpty())
            return true;
        failCapture(std::make_exception_ptr(SovriError::remoteUnavailable(
            text(QT_TRANSLATE_NOOP("Localizable", "请先在“智能处理”中填写完整的 API 配置")))));
        return false;
    }
    case IntelligenceMode::local:
        if (preferences.hasApprovedModelDownload)
            return true;
        askForModelDownloadConsent(mode);
        return false;
    }
    // Reached only if the stored value is none of the enumerators above; it counts as unavailable.
    return false;
}

void CaptureController::askForModelDownloadConsent(CaptureMode mode)
{
    // The mode is stored before the prompt is shown, so whoever reacts to the prompt already finds
    // it. No capture has begun at this point: neither id nor trace exists for it.
    m_session.setPendingModelCaptureMode(mode);
    m_session.setModelDownloadConsentPresented(true);
    emit m_session.activationRequested();
}

CaptureSession::Tone CaptureController::toneInstruction(const std::optional<QString>& bundleIdentifier) const
{
    // Only the bundle identifier is filled in, so the tone is chosen without any other captured
    // context.
    CapturedContext context;
    context.bundleIdentifier = bundleIdentifier;
    const UserPreferences& preferences = m_session.preferences();
    return CaptureSession::toneFor(context, preferences.appToneProfiles, preferences.defaultToneInstruction);
}

// ---- The trace

void CaptureController::markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID,
                                             MonotonicInstant at)
{
    // The observer hears only of marks the recorder accepted, so a repeated milestone or one from
    // an outdated capture is not reported. A successful mark also guarantees that current() holds
    // a trace for the offset below.
    if (!captureID || !m_traceRecorder.mark(milestone, *captureID, at))
        return;
    if (const std::optional<double> offset = m_traceRecorder.current()->offset(milestone))
        m_session.dependencies().captureTrace->captureTrace(*captureID, milestone, *offset);
}

void CaptureController::finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr error,
                                           std::optional<QUuid> captureID)
{
    const std::optional<CaptureTrace>& current = m_traceRecorder.current();
    // With an id, a late call from an earlier capture cannot close the trace of a newer one.
    // Without an id, whichever trace is current is finished.
    if (captureID && (!current || current->id() != *captureID))
        return;
    std::optional<QString> errorKind;
    if (error)
        errorKind = CaptureTrace::errorKindOf(error);
    if (const std::optional<CaptureTrace> finished =
            m_traceRecorder.finish(outcome, std::move(errorKind), m_session.clock().monotonicNow()))
        m_session.dependencies().captureTrace->captureTraceDidFinish(*finished);
}

void CaptureController::setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation)
{
    m_traceRecorder.setProcessingRoute(route, generation);
}

SessionTask CaptureController::startModelStatusPoll()
{
    return CaptureTimers::startModelStatusPoll(&m_session);
}

void CaptureController::observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt)
{
    m_session.observeDeliveredText(text, receipt);
}

// ---- Ends of a capture

void CaptureController::clearHUDDeliveryFeedback()
{
    m_session.captureNotices().clearHUDDeliveryFeedback();
}

// Resets state only. Finishing the trace, cancelling tasks and stopping the capture timer are left
// to the caller, as cleanUpCancelledCapture shows by doing the last two first.
void CaptureController::endCapture(CapturePhase phase, std::optional<QString> message)
{
    AppSession& session = m_session;
    session.setActiveSession(std::nullopt);
    m_captureGeneration.reset();
    session.setCommittedTextDeliverySessionID(std::nullopt);
    session.setCaptureError(message);
    m_activeHotkeyOrigin.reset();
    m_hotkeyTriggers.clearPending();
    session.setStartingCapture(false);
    session.setWaitingForSpeechResources(false);
    session.setHandsFreeCapture(false);
    session.setQuickDictateCapture(false);
    session.setQuickDictateDetectedSpeech(false);
    session.setPhase(phase);
    resetSilenceMonitor();
    session.setPartialTranscript(message.value_or(QString()));
    session.setPartialTranscriptIsStable(false);
    session.setAudioLevel(0);
    session.setCaptureElapsed(0);
    session.updateHUD();
}

// Also called when no capture has begun, for instance by ensureIntelligenceAvailable. It sets the
// failed state synchronously, then starts two independent coroutines: one cleans up and clears the
// cleaning flag, the other returns the phase to idle.
void CaptureController::failCapture(const std::exception_ptr& error)
{
    AppSession& session = m_session;
    finishCaptureTrace(CaptureTraceOutcome::failed, error, std::nullopt);
    const QString message = errorMessage(error, text(QT_TRANSLATE_NOOP("Localizable", "语音输入失败")));
    session.setCaptureError(message);
    // The HUD shows it for a few seconds; the session's notice keeps it after the HUD goes.
    session.setCurrentError(message);
    m_captureGeneration.reset();
    session.setCommittedTextDeliverySessionID(std::nullopt);
    m_activeHotkeyOrigin.reset();
    m_hotkeyTriggers.clearPending();
    session.setStartingCapture(false);
    session.setWaitingForSpeechResources(false);
    session.setCleaningCapture(true);
    session.setActiveSession(std::nullopt);
    session.setHandsFreeCapture(false);
    session.setQuickDictateCapture(false);
    session.setQuickDictateDetectedSpeech(false);
    resetSilenceMonitor();
    session.dependencies().hotkeys->resetTransientState();
    if (m_eventTask)
        m_eventTask->cancel();
    m_timers.stopCaptureTimer();
    session.setCaptureElapsed(0);
    session.setPhase(CapturePhase::failed);
    session.setPartialTranscript(message);
    session.updateHUD();
    cleanUpFailedCapture(&session);
    // The counter gives each failure its own number. If failure 4 is still waiting when failure 5
    // arrives, the first wait finds 5 instead of 4 and leaves the phase to the second.
    returnToIdleAfterDelay(&session, m_lifetime, ++m_failureGeneration);
}

QCoro::Task<> CaptureController::cancelSpeechAndObservation(QPointer<AppSession> self, CancellationToken abandoned)
{
    if (!self)
        co_return;
    // Both services are copied as shared pointers, so the awaits below stay valid even if the
    // session is destroyed meanwhile.
    const std::shared_ptr<SpeechTranscribing> speech = self->dependencies().speech;
    const std::shared_ptr<DeliveredTextObserving> observer = self->dependencies().deliveredTextObserver;
    co_await speech->cancel();
    // Given up on: a later capture may be observing or recording by now.
    if (abandoned.isCancelled())
        co_return;
    co_await observer->stopObserving();
    if (self && !abandoned.isCancelled())
        co_await self->cleanUpOrphanRecordings();
}

QCoro::Task<bool> CaptureController::cancelSpeechAndObservationWithin(QPointer<AppSession> self)
{
    if (!self)
        co_return true;
    // Two tokens with different jobs: `abandoned` tells work that came too late to skip its
    // remaining steps, while `lifetime`, copied because the controller may be gone after the wait,
    // ends the wait itself.
    const CancellationToken abandoned;
    const CancellationToken lifetime = self->capture().m_lifetime;
    const bool finished =
        co_await completesWithin(self->clock(), cancelSpeechAndObservation(self, abandoned), cleanupLimit, lifetime);
    if (!finished) {
        // The work cannot be interrupted inside an await. It keeps running and stops at its next
        // check, so a slow speech->cancel() may still return later without touching the observer
        // or the recordings.
        abandoned.cancel();
        if (self)
            qCWarning(captureLog, "The capture's clean-up did not end within %lld ms; it is given up",
                      static_cast<long long>(cleanupLimit.count()));
    }
    co_return finished;
}

QCoro::Task<> CaptureController::cleanUpFailedCapture(QPointer<AppSession> self)
{
    // Given up or not, the failure's own notice stays and the next start may proceed.
    co_await cancelSpeechAndObservationWithin(self);
    if (self)
        self->setCleaningCapture(false);
}

QCoro::Task<> CaptureController::returnToIdleAfterDelay(QPointer<AppSession> self, CancellationToken lifetime,
                                                        quint64 failure)
{
    if (!self)
        co_return;
    co_await sleepIgnoringFailure(self->clock(), failedPhaseDuration, lifetime);
    // A new capture, a later failure, or a notice closed meanwhile, owns the phase now.
    const auto taken = [&self, failure] {
        const CaptureController& capture = self->capture();
        return self->phase() != CapturePhase::failed || capture.m_captureGeneration.has_value()
            || capture.m_failureGeneration != failure;
    };
    // Idle must not be shown while the clean-up still blocks new captures, so the flag is polled
    // every 50 ms. cleanUpFailedCapture clears it even when the clean-up was given up, which
    // bounds the loop.
    for (;;) {
        if (!self || lifetime.isCancelled())
            co_return;
        if (!self->isCleaningCapture())
            break;
        if (taken())
            co_return;
        co_await sleepIgnoringFailure(self->clock(), std::chrono::milliseconds(50), lifetime);
    }
    // Asked again because the loop leaves before its own check once no clean-up is running. A
    // capture that is just starting also keeps its state.
    if (taken() || self->isStartingCapture())
        co_return;
    self->setPhase(CapturePhase::idle);
    // Only the capture's own error and live text go. The session's current error, set by
    // failCapture, stays as the lasting notice.
    self->setCaptureError(std::nullopt);
    self->setPartialTranscript(QString());
    self->updateHUD();
}

}  // namespace sovri
