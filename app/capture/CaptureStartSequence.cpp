// The asynchronous start of a capture, up to listening, and the speech events that follow it.
#include "app/capture/CaptureController.h"

#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "linux/panels/FloatingPanelController.h"

#include <QCoreApplication>
#include <QPointF>

#include <coroutine>

namespace sovri {

namespace {

// Parks the start sequence until the session's speech preparation reports its end, the session
// goes or the capture's task is cancelled; it resumes from the event loop, never inside the
// emission or the cancellation.
class SpeechPreparationWait {
public:
    SpeechPreparationWait(AppSession& session, CancellationToken token) : m_session(&session), m_token(std::move(token))
    {
    }

    bool await_ready() const { return m_token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> waiter)
    {
        m_state->waiter = waiter;
        auto* context = new QObject;
        m_state->context = context;
        const std::shared_ptr<State> state = m_state;
        const auto resumeLater = [state] { state->resumeLater(); };
        QObject::connect(m_session, &AppSession::speechPreparationFinished, context, resumeLater);
        QObject::connect(m_session, &QObject::destroyed, context, resumeLater);
        const std::weak_ptr<State> weak = m_state;
        m_state->registration = m_token.onCancel([weak] {
            if (const std::shared_ptr<State> s = weak.lock())
                s->resumeLater();
        });
    }

    void await_resume() { m_state->registration.reset(); }

private:
    struct State {
        std::coroutine_handle<> waiter;
        QPointer<QObject> context;
        CancellationRegistration registration;
        bool scheduled = false;

        void resumeLater()
        {
            if (scheduled || !context)
                return;
            scheduled = true;
            QObject* owner = context.data();
            std::coroutine_handle<> resumed = waiter;
            QMetaObject::invokeMethod(
                owner,
                [owner, resumed] {
                    owner->deleteLater();
                    resumed.resume();
                },
                Qt::QueuedConnection);
        }
    };

    AppSession* m_session;
    CancellationToken m_token;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The speech service reports its milestones from its own thread: only a queued call reaches the
// session, which records them for the capture they were started for.
SpeechTranscribing::MilestoneCallback forwardSpeechMilestone(QPointer<AppSession> session, QUuid captureID)
{
    return [session, captureID](CaptureMilestone milestone, MonotonicInstant at) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [session, captureID, milestone, at] {
                if (session)
                    session->capture().markCaptureMilestone(milestone, captureID, at);
            },
            Qt::QueuedConnection);
    };
}

std::optional<QPointF> centreOf(const std::optional<ScreenRect>& frame)
{
    if (!frame)
        return std::nullopt;
    return QPointF(frame->midX(), frame->midY());
}

}  // namespace

QCoro::Task<> CaptureController::runCaptureStartSequence(QPointer<AppSession> self, StartRequest request,
                                                         SessionTask task)
{
    if (!self)
        co_return;
    const QUuid captureID = request.captureID;
    self->stopMicrophoneTest(false);
    if (!self->capture().isCurrent(captureID, task))
        co_return;

    const bool permitted = co_await checkCapturePermissions(self, captureID, task);
    if (!self)
        co_return;
    if (!permitted) {
        // Normally the failure, or the capture that replaced this one, has cleared it already.
        if (self->capture().m_captureGeneration == captureID)
            self->capture().abandonStart();
        co_return;
    }
    if (!self->capture().isCurrent(captureID, task))
        co_return;

    const std::shared_ptr<ContextCapturing> contextService = self->dependencies().context;
    const CapturedContext context = co_await contextService->captureCurrentContext();
    if (!self || !self->capture().isCurrent(captureID, task))
        co_return;
    self->capture().markCaptureMilestone(CaptureMilestone::contextCaptured, captureID, self->clock().monotonicNow());
    self->hudController().setAnchorScreenPoint(centreOf(context.focusedElementScreenFrame));
    if (context.isSecureField) {
        self->capture().failCapture(std::make_exception_ptr(SovriError::secureField()));
        co_return;
    }
    std::optional<QString> targetLanguage;
    if (request.mode == CaptureMode::translation) {
        const QStringList& targets = self->preferences().translationLanguageIdentifiers();
        if (targets.isEmpty()) {
            self->capture().failCapture(std::make_exception_ptr(
                SovriError::translationUnavailable(text(QT_TRANSLATE_NOOP("Localizable", "请先选择翻译目标语言")))));
            co_return;
        }
        targetLanguage = targets.first();
    }

    if (self->isPreparingSpeechResources()) {
        self->setWaitingForSpeechResources(true);
        // A replaced preparation reports its end too: wait until none runs.
        while (self && self->isPreparingSpeechResources() && self->capture().isCurrent(captureID, task)) {
            SpeechPreparationWait wait(*self, task.token);
            co_await wait;
        }
        if (!self || !self->capture().isCurrent(captureID, task))
            co_return;
        self->setWaitingForSpeechResources(false);
    }
    self->capture().markCaptureMilestone(CaptureMilestone::speechResourcesReady, captureID,
                                         self->clock().monotonicNow());
    self->capture().markCaptureMilestone(CaptureMilestone::speechStartRequested, captureID,
                                         self->clock().monotonicNow());

    const UserPreferences preferences = self->preferences();
    const std::shared_ptr<SpeechTranscribing> speech = self->dependencies().speech;
    const bool detectsEndpoint = self->isQuickDictateCapture();
    SpeechTranscribing::MilestoneCallback milestones = forwardSpeechMilestone(self, captureID);
    std::optional<EventStream<SpeechEvent>> stream;
    std::exception_ptr failure;
    try {
        stream.emplace(co_await speech->start(preferences.recognitionLocaleIdentifier, preferences.microphoneDeviceUID,
                                              preferences.muteOtherAudio, preferences.shouldSaveCaptureAudio(),
                                              detectsEndpoint, std::move(milestones)));
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        // A stale capture reports nothing, whatever the error.
        if (!self || self->capture().m_captureGeneration != captureID)
            co_return;
        CaptureController& capture = self->capture();
        // Only the capture's own cancellation is one; a service that gives up by itself failed.
        if (CancellationError::isHeldBy(failure) && task.token.isCancelled()) {
            capture.finishCaptureTrace(CaptureTraceOutcome::cancelled, nullptr, std::nullopt);
            capture.abandonStart();
            co_return;
        }
        capture.failCapture(failure);
        co_return;
    }
    if (!self || !self->capture().isCurrent(captureID, task)) {
        // Started for a capture that is gone: stop what was just begun.
        co_await speech->cancel();
        co_return;
    }

    CaptureController& capture = self->capture();
    self->setSpeechResourceStatus({LanguageResourceState::ready, preferences.recognitionLocaleIdentifier, std::nullopt,
                                   text(QT_TRANSLATE_NOOP("Localizable", "语音资源已准备"))});
    const CaptureSession::Tone tone = capture.toneInstruction(context.bundleIdentifier);
    const CaptureSession listening(QUuid::createUuid(), request.mode, self->clock().now(), context, targetLanguage,
                                   request.intelligenceMode, request.remoteProvider, tone.instruction,
                                   tone.profileApplicationName);
    capture.beginListening(listening, std::move(*stream));
    // While the user speaks: what the delivery needs that does not depend on the text.
    self->dependencies().textDelivery->prepare(context);
}

QCoro::Task<bool> CaptureController::checkCapturePermissions(QPointer<AppSession> self, QUuid captureID,
                                                              SessionTask task)
{
    const std::shared_ptr<PermissionChecking> permissions = self->dependencies().permissions;
    if (!self->microphonePermission()) {
        const bool granted = co_await permissions->requestMicrophone();
        if (!self)
            co_return false;
        self->setMicrophonePermission(granted);
        // Cancelled while the prompt was open: a capture started meanwhile is not disturbed.
        if (!self->capture().isCurrent(captureID, task))
            co_return false;
    }
    // Switched on where it is off and read back: the capture goes on when that took.
    const bool accessibility = co_await permissions->requestAccessibility();
    if (!self)
        co_return false;
    self->setAccessibilityPermission(accessibility);
    if (!self->capture().isCurrent(captureID, task))
        co_return false;
    CaptureController& capture = self->capture();
    capture.markCaptureMilestone(CaptureMilestone::permissionsChecked, captureID, self->clock().monotonicNow());
    // The shortcut monitor needs only the X server, whatever accessibility says.
    self->startHotkeyMonitor(true);
    capture.markCaptureMilestone(CaptureMilestone::hotkeysConfigured, captureID, self->clock().monotonicNow());
    if (!self->microphonePermission()) {
        // Nothing is asked of the user here: the answer is whether the sound server lists a source.
        capture.failCapture(std::make_exception_ptr(
            SovriError::speechUnavailable(text(QT_TRANSLATE_NOOP("Localizable", "没有可用的麦克风")))));
        co_return false;
    }
    if (!self->accessibilityPermission()) {
        capture.failCapture(
            std::make_exception_ptr(SovriError::permissionRequired(text(QT_TRANSLATE_NOOP("Localizable", "辅助功能")))));
        co_return false;
    }
    co_return true;
}

void CaptureController::abandonStart()
{
    m_captureGeneration.reset();
    m_activeHotkeyOrigin.reset();
    m_session.setStartingCapture(false);
    m_session.setActiveSession(std::nullopt);
    m_session.setHandsFreeCapture(false);
    m_session.setQuickDictateCapture(false);
    m_session.setQuickDictateDetectedSpeech(false);
    // The arming panel would otherwise stay on screen.
    m_session.updateHUD();
}

void CaptureController::beginListening(const CaptureSession& capture, EventStream<SpeechEvent> stream)
{
    AppSession& session = m_session;
    session.setActiveSession(capture);
    session.setStartingCapture(false);
    session.setPhase(CapturePhase::listening);
    session.updateHUD();
    const MonotonicInstant now = session.clock().monotonicNow();
    markCaptureMilestone(CaptureMilestone::listening, m_captureGeneration, now);
    m_timers.startCaptureTimer(capture, now);
    m_timers.startSilenceMonitor(capture);
    cancelTask(m_eventTask);
    const SessionTask task = SessionTask::make();
    m_eventTask = task;
    consumeSpeechEvents(&session, std::move(stream), capture.id(), task);
}

// ---- Speech events

QCoro::Task<> CaptureController::consumeSpeechEvents(QPointer<AppSession> self, EventStream<SpeechEvent> stream,
                                                     QUuid sessionID, SessionTask task)
{
    for (;;) {
        std::optional<SpeechEvent> event;
        std::exception_ptr failure;
        try {
            event = co_await stream.next(task.token);
        } catch (...) {
            failure = std::current_exception();
        }
        // The capture ended, failed, was cancelled or replaced; a finished capture that is still
        // being transcribed and completed is still the active one.
        if (!self || task.token.isCancelled() || !self->capture().isActive(sessionID))
            co_return;
        if (failure) {
            self->capture().failCapture(failure);
            co_return;
        }
        if (!event)
            co_return;
        self->capture().handleSpeechEvent(*event);
    }
}

void CaptureController::handleSpeechEvent(const SpeechEvent& event)
{
    AppSession& session = m_session;
    switch (event.kind()) {
    case SpeechEvent::Kind::audioLevel:
        session.setAudioLevel(event.level());
        if (event.level() >= CaptureTimers::voiceLevel) {
            m_timers.noteVoice();
            // Voice came back: the warning goes, and with it the monitor for this capture.
            if (session.isSilenceWarningVisible())
                resetSilenceMonitor();
        }
        break;
    case SpeechEvent::Kind::partial:
    case SpeechEvent::Kind::availability:
        session.setPartialTranscript(event.text());
        session.setPartialTranscriptIsStable(false);
        break;
    case SpeechEvent::Kind::final:
        session.setPartialTranscript(event.text());
        session.setPartialTranscriptIsStable(true);
        break;
    case SpeechEvent::Kind::speechStarted:
        if (session.isQuickDictateCapture())
            session.setQuickDictateDetectedSpeech(true);
        break;
    case SpeechEvent::Kind::silenceElapsed:
        if (session.isQuickDictateCapture() && session.quickDictateDetectedSpeech()
            && session.phase() == CapturePhase::listening)
            finishCapture();
        break;
    }
}

}  // namespace sovri
