#pragma once

#include "app/capture/CaptureCompletion.h"
#include "app/capture/CaptureTimers.h"
#include "app/capture/HotkeyTriggerQueue.h"
#include "app/session/SessionHelpers.h"
#include "app/session/SessionTask.h"
#include "core/async/EventStream.h"
#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/history/HistoryProcessingRoute.h"
#include "core/model/speech/SpeechEvent.h"
#include "core/model/trace/CaptureMilestone.h"
#include "core/model/trace/CaptureTrace.h"
#include "core/model/trace/CaptureTraceRecorder.h"
#include "core/model/trace/MonotonicClock.h"

#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace sovri {

class AppSession;

// The life of one capture, from the moment a shortcut, a command or a button asks for it until it
// is finished, failed or cancelled: the entry operations, the start sequence, the speech events,
// the failure routine and the finishing step that hands the transcript to the completion.
//
// The capture's observable state stays in the session's properties, written through their setters;
// what no view reads (the capture id, the trace, the task handles, the shortcut that started the
// capture, the shortcuts queued during a cleanup, the timers) lives here. User-interface thread
// only. The asynchronous steps are detached tasks that hold the session weakly and, after every
// wait, check that their capture is still the current one (by the capture id, or the id of the
// active capture session) before they act; cancelling a task is only a request.
class CaptureController final : public CaptureCompletionHost {
public:
    static constexpr std::chrono::milliseconds failedPhaseDuration{4000};
    // How long the clean-up of an ended capture waits for the speech service and the observer
    // before it gives up on them, so that a cancel that never returns blocks no later capture.
    static constexpr std::chrono::milliseconds cleanupLimit{5000};

    explicit CaptureController(AppSession& session);
    CaptureController(const CaptureController&) = delete;
    CaptureController& operator=(const CaptureController&) = delete;
    ~CaptureController() override;

    // ---- Entry points
    // Start, finish or cancel, by the state.
    void toggleCapture(CaptureMode mode);
    // Begins a capture when every guard passes; `pressedAt` on the monotonic clock.
    void startCapture(CaptureMode mode, bool handsFree, bool quickDictate, std::optional<MonotonicInstant> pressedAt);
    // Ends listening and starts the finishing task (only while listening).
    void finishCapture();
    // Cancels the starting or running capture, unless its text has already been committed.
    void cancelCapture(bool resetHotkeyState);
    // The HUD's hands-free action: a held shortcut's release no longer ends the capture.
    void enterHandsFreeMode(CaptureMode mode);
    // Input turned secure (the screen locked): a capture whose speech is already being processed
    // is kept but never delivered, so it ends as a failed delivery; true then. False while it is
    // still starting or listening, or with no capture, and nothing changes.
    bool withholdDelivery();

    // Whether the chosen intelligence mode can serve a dictation; reports why not, or asks for the
    // consent to the model download.
    bool ensureIntelligenceAvailable(CaptureMode mode);
    // The tone of an application: its enabled profile, else the trimmed default.
    CaptureSession::Tone toneInstruction(const std::optional<QString>& bundleIdentifier) const;

    // ---- The trace: the only ways milestones are recorded and the trace is closed
    // Nothing without an id; only on the current trace with that id, the first mark winning.
    void markCaptureMilestone(CaptureMilestone milestone, std::optional<QUuid> captureID,
                              MonotonicInstant at) override;
    // Without an id, closes whatever trace is current; with one, only that trace.
    void finishCaptureTrace(CaptureTraceOutcome outcome, std::exception_ptr error,
                            std::optional<QUuid> captureID) override;
    void setProcessingRoute(HistoryProcessingRoute route, const QUuid& generation) override;
    const CaptureTraceRecorder& traceRecorder() const override { return m_traceRecorder; }
    SessionTask startModelStatusPoll() override;
    void observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt) override;
    bool isDeliveryWithheld(const QUuid& generation) const override { return m_withheldDelivery == generation; }

    // ---- Ends of a capture
    // Ends the current capture as failed: the message in the HUD, the speech service cancelled in
    // the background, idle again four seconds later.
    void failCapture(const std::exception_ptr& error);
    // The reset shared by the ends of a completed capture: no capture left, the phase given.
    void endCapture(CapturePhase phase, std::optional<QString> message) override;
    void clearHUDDeliveryFeedback();
    void resetSilenceMonitor() { m_timers.resetSilenceMonitor(); }

    // ---- State the other capture parts read
    const std::optional<QUuid>& captureGeneration() const { return m_captureGeneration; }
    const std::optional<HotkeyCaptureOrigin>& activeHotkeyOrigin() const { return m_activeHotkeyOrigin; }
    void setActiveHotkeyOrigin(std::optional<HotkeyCaptureOrigin> origin) { m_activeHotkeyOrigin = std::move(origin); }
    // The task driving the capture (start, finish and completion, or cleanup); absent when idle.
    const std::optional<SessionTask>& completionTask() const { return m_completionTask; }
    HotkeyTriggerQueue& hotkeyTriggers() { return m_hotkeyTriggers; }
    CaptureTimers& timers() { return m_timers; }

private:
    struct StartRequest {
        CaptureMode mode;
        QUuid captureID;
        IntelligenceMode intelligenceMode;
        std::optional<RemoteProviderConfiguration> remoteProvider;
    };

    // Task bodies: each holds the session weakly and resolves the controller through it again
    // after every wait.
    static QCoro::Task<> runCaptureStartSequence(QPointer<AppSession> self, StartRequest request, SessionTask task);
    static QCoro::Task<bool> checkCapturePermissions(QPointer<AppSession> self, QUuid captureID, SessionTask task);
    static QCoro::Task<> consumeSpeechEvents(QPointer<AppSession> self, EventStream<SpeechEvent> stream,
                                             QUuid sessionID, SessionTask task);
    static QCoro::Task<> stopAndTranscribe(QPointer<AppSession> self, SessionTask task);
    static QCoro::Task<> cleanUpCancelledCapture(QPointer<AppSession> self, SessionTask task);
    // Speech cancelled, the observation of delivered text ended, orphaned recordings removed; the
    // steps after the speech's cancel are skipped once `abandoned` is cancelled.
    static QCoro::Task<> cancelSpeechAndObservation(QPointer<AppSession> self, CancellationToken abandoned);
    // The same within cleanupLimit: false (logged) when it took longer, and the rest is dropped.
    static QCoro::Task<bool> cancelSpeechAndObservationWithin(QPointer<AppSession> self);
    static QCoro::Task<> cleanUpFailedCapture(QPointer<AppSession> self);
    // `failure`: the failure's number; a later failure owns the phase and its own timer.
    static QCoro::Task<> returnToIdleAfterDelay(QPointer<AppSession> self, CancellationToken lifetime,
                                                quint64 failure);

    // The capture with this id is still the current one and its task was not cancelled.
    bool isCurrent(const QUuid& captureID, const SessionTask& task) const;
    // A listening capture session with this id is still the active one.
    bool isActive(const QUuid& sessionID) const;
    void askForModelDownloadConsent(CaptureMode mode);
    // Clears what a start leaves behind when it ends without listening.
    void abandonStart();
    void beginListening(const CaptureSession& capture, EventStream<SpeechEvent> stream);
    void handleSpeechEvent(const SpeechEvent& event);
    void cancelTask(std::optional<SessionTask>& task);

    AppSession& m_session;
    std::optional<QUuid> m_captureGeneration;
    // The capture whose text may not be delivered (withholdDelivery); a later capture has another id.
    std::optional<QUuid> m_withheldDelivery;
    CaptureTraceRecorder m_traceRecorder;
    std::optional<SessionTask> m_completionTask;
    std::optional<SessionTask> m_eventTask;
    std::optional<HotkeyCaptureOrigin> m_activeHotkeyOrigin;
    HotkeyTriggerQueue m_hotkeyTriggers;
    CaptureTimers m_timers;
    // Cancelled with the controller: the delayed work that no capture task owns.
    CancellationToken m_lifetime;
    // Counts the failures shown, so that a failure's return to idle leaves a later one's alone.
    quint64 m_failureGeneration = 0;
};

}  // namespace sovri
