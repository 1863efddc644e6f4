#pragma once

#include "core/model/capture/CaptureTimeLimit.h"
#include "app/session/SessionTask.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/trace/MonotonicClock.h"

#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace sovri {

class AppSession;

// The loops that run beside a capture: the recording timer with its time limit, the silence
// monitor, and the poll that mirrors the local model's status while it downloads or loads. Each is
// a detached task on the user-interface thread that holds the session weakly and, after every
// sleep, checks that it still serves the capture it was started for. Spans are measured on the
// session's monotonic clock, so that a step of the wall clock neither ends a capture at once nor
// lets it overrun.
class CaptureTimers {
public:
    static constexpr std::chrono::seconds timeLimit = captureTimeLimit;
    // From here on the readout is refreshed ten times a second.
    static constexpr std::chrono::seconds finalMinute{480};
    static constexpr std::chrono::milliseconds silenceWarningAfter{3000};
    static constexpr std::chrono::milliseconds silenceCheckInterval{250};
    static constexpr float voiceLevel = 0.2f;
    static constexpr std::chrono::milliseconds modelStatusPollInterval{250};

    explicit CaptureTimers(AppSession& session);
    CaptureTimers(const CaptureTimers&) = delete;
    CaptureTimers& operator=(const CaptureTimers&) = delete;
    ~CaptureTimers();

    // Replaces a running timer; `listeningStartedAt` is the capture's origin on the monotonic clock.
    void startCaptureTimer(const CaptureSession& capture, MonotonicInstant listeningStartedAt);
    void stopCaptureTimer();
    bool isCaptureTimerRunning() const { return m_captureTimerTask.has_value(); }

    // Replaces a running monitor; the silence is counted from now.
    void startSilenceMonitor(const CaptureSession& capture);
    // Ends the monitor for the rest of the capture and hides its warning.
    void resetSilenceMonitor();
    bool isSilenceMonitorRunning() const { return m_silenceMonitorTask.has_value(); }
    void showSilenceWarning(const CaptureSession& capture);

    // A level loud enough to count as voice was heard.
    void noteVoice();
    MonotonicInstant lastVoiceAt() const { return m_lastVoiceAt; }

    // Starts a model-status poll; the caller keeps the handle and cancels it once its own call to
    // the intelligence service has returned or failed. Several polls may run at once.
    static SessionTask startModelStatusPoll(QPointer<AppSession> session);

private:
    static QCoro::Task<> runCaptureTimer(QPointer<AppSession> self, QUuid captureID, MonotonicInstant startedAt,
                                         SessionTask task);
    static QCoro::Task<> silenceMonitorLoop(QPointer<AppSession> self, CaptureSession capture, SessionTask task);
    static QCoro::Task<> lookUpDefaultMicrophoneName(QPointer<AppSession> self, QUuid captureID);
    static QCoro::Task<> pollModelStatus(QPointer<AppSession> self, SessionTask task);

    AppSession& m_session;
    std::optional<SessionTask> m_captureTimerTask;
    std::optional<SessionTask> m_silenceMonitorTask;
    MonotonicInstant m_lastVoiceAt;
};

}  // namespace sovri
