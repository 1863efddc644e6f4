/*
 * Publishes a capture's elapsed time, ends it at the time limit, warns when no voice is heard and
 * mirrors the local model's status into the session. A coroutine runs each loop on its own copy of
 * a SessionTask, and the copy kept by the starter, here or at the caller, is the means to cancel
 * it. Because sleepIgnoringFailure swallows a cancelled sleep, the loops test the token, the weak
 * session pointer and, for capture work, the active capture's id before they act. noteVoice moves
 * m_lastVoiceAt forward and the silence monitor measures from it.
 */
#include "app/capture/CaptureTimers.h"

#include "app/capture/CaptureController.h"
#include "app/capture/CaptureSleep.h"
#include "app/session/AppSession.h"

namespace sovri {

namespace {

// Compares the id, not just the presence of a capture: a loop left over from one capture must not
// act on the next.
bool servesCapture(const AppSession& session, const QUuid& captureID)
{
    const std::optional<CaptureSession>& active = session.activeSession();
    return active && active->id() == captureID;
}

// Cancels before emptying the handle, since the loop holds its own copy of the task and sees the
// cancellation through its token. An empty handle is left alone.
void cancelAndClear(std::optional<SessionTask>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

}  // namespace

// Reads the session's clock at once, so the clock must already exist when the timers are
// constructed.
CaptureTimers::CaptureTimers(AppSession& session) : m_session(session), m_lastVoiceAt(session.clock().monotonicNow())
{
}

CaptureTimers::~CaptureTimers()
{
    cancelAndClear(m_captureTimerTask);
    cancelAndClear(m_silenceMonitorTask);
}

// ---- Recording timer and time limit

void CaptureTimers::startCaptureTimer(const CaptureSession& capture, MonotonicInstant listeningStartedAt)
{
    cancelAndClear(m_captureTimerTask);
    const SessionTask task = SessionTask::make();
    // Stored before the loop starts: a QCoro task runs at once up to its first suspension, so the
    // first elapsed time is published within this call.
    m_captureTimerTask = task;
    runCaptureTimer(&m_session, capture.id(), listeningStartedAt, task);
}

void CaptureTimers::stopCaptureTimer()
{
    cancelAndClear(m_captureTimerTask);
}

QCoro::Task<> CaptureTimers::runCaptureTimer(QPointer<AppSession> self, QUuid captureID, MonotonicInstant startedAt,
                                             SessionTask task)
{
    for (;;) {
        if (task.token.isCancelled() || !self || !servesCapture(*self, captureID))
            co_return;
        // Measured from the start each time, so late ticks do not add up to a drift.
        const MonotonicClock::duration elapsed = self->clock().monotonicNow() - startedAt;
        self->setCaptureElapsed(timeInterval(elapsed));
        if (elapsed >= timeLimit) {
            self->capture().finishCapture();
            co_return;
        }
        // Ticks follow the previous update, not whole seconds; the last minute counts down finely.
        const std::chrono::milliseconds interval =
            elapsed >= finalMinute ? std::chrono::milliseconds(100) : std::chrono::milliseconds(1000);
        // At 479.6 s the wait is still a full second, so the fine ticks begin at about 480.6 s.
        co_await sleepIgnoringFailure(self->clock(), interval, task.token);
    }
}

// ---- Silence monitor

void CaptureTimers::startSilenceMonitor(const CaptureSession& capture)
{
    cancelAndClear(m_silenceMonitorTask);
    m_lastVoiceAt = m_session.clock().monotonicNow();
    const SessionTask task = SessionTask::make();
    m_silenceMonitorTask = task;
    silenceMonitorLoop(&m_session, capture, task);
}

void CaptureTimers::resetSilenceMonitor()
{
    cancelAndClear(m_silenceMonitorTask);
    m_session.setSilenceWarningVisible(false);
    m_session.setSilenceWarningDeviceName(std::nullopt);
    m_lastVoiceAt = m_session.clock().monotonicNow();
}

void CaptureTimers::noteVoice()
{
    m_lastVoiceAt = m_session.clock().monotonicNow();
}

QCoro::Task<> CaptureTimers::silenceMonitorLoop(QPointer<AppSession> self, CaptureSession capture, SessionTask task)
{
    while (!task.token.isCancelled() && self) {
        co_await sleepIgnoringFailure(self->clock(), silenceCheckInterval, task.token);
        if (!self || task.token.isCancelled() || !servesCapture(*self, capture.id())
            || self->phase() != CapturePhase::listening)
            co_return;
        CaptureTimers& timers = self->capture().timers();
        // With the last voice at 1.1 s after the start and checks every 250 ms, the warning comes
        // at about 4.25 s, the first check at least 3 s later. While it is visible the loop goes
        // on without raising it again.
        if (!self->isSilenceWarningVisible() && self->clock().monotonicNow() - timers.m_lastVoiceAt >= silenceWarningAfter)
            timers.showSilenceWarning(capture);
    }
}

void CaptureTimers::showSilenceWarning(const CaptureSession& capture)
{
    // Set before the name is looked up, because the lookup drops its result when no warning is
    // visible.
    m_session.setSilenceWarningVisible(true);
    if (const std::optional<QString>& chosen = m_session.preferences().microphoneDeviceUID) {
        std::optional<QString> name;
        for (const AudioInputDevice& device : m_session.audioInputDevices()) {
            if (device.uid() == *chosen) {
                name = device.name();
                break;
            }
        }
        // Stays empty when the chosen device is not in the session's list; the warning then shows
        // without a name.
        m_session.setSilenceWarningDeviceName(std::move(name));
        return;
    }
    // The system's default input: its name is known only once the device list is read again.
    m_session.setSilenceWarningDeviceName(std::nullopt);
    lookUpDefaultMicrophoneName(&m_session, capture.id());
}

QCoro::Task<> CaptureTimers::lookUpDefaultMicrophoneName(QPointer<AppSession> self, QUuid captureID)
{
    const std::shared_ptr<MicrophoneLevelTesting> tester = self->dependencies().microphoneTest;
    const QList<AudioInputDevice> devices = co_await tester->availableInputDevices();
    // The lookup has no task to cancel, so after the wait it must find the same capture and a
    // visible warning.
    if (!self || !servesCapture(*self, captureID) || !self->isSilenceWarningVisible())
        co_return;
    std::optional<QString> name;
    for (const AudioInputDevice& device : devices) {
        if (device.isDefault()) {
            name = device.name();
            break;
        }
    }
    self->setSilenceWarningDeviceName(std::move(name));
}

// ---- Model-status poll

SessionTask CaptureTimers::startModelStatusPoll(QPointer<AppSession> session)
{
    const SessionTask task = SessionTask::make();
    pollModelStatus(std::move(session), task);
    return task;
}

QCoro::Task<> CaptureTimers::pollModelStatus(QPointer<AppSession> self, SessionTask task)
{
    // Ready on every look ends the poll at the third, after two idle checks; ready, downloading,
    // ready also ends at the third, because activity was seen.
    bool seenActive = false;
    int idleChecks = 0;
    for (;;) {
        if (task.token.isCancelled() || !self)
            co_return;
        const std::shared_ptr<IntelligenceProcessing> intelligence = self->dependencies().intelligence;
        LocalModelStatus status = co_await intelligence->modelStatus();
        if (!self || task.token.isCancelled())
            co_return;
        const LocalModelState state = status.state;
        // Published before the switch, so the state that ends the poll reaches the session too.
        self->setModelStatus(std::move(status));
        switch (state) {
        case LocalModelState::downloading:
        case LocalModelState::loading:
            seenActive = true;
            break;
        case LocalModelState::unavailable:
        case LocalModelState::ready:
        case LocalModelState::paused:
            // Follows an operation to its end; one that has not begun gets two more looks. Paused
            // before it began is the run before: a resumed download reads so until the service
            // takes it up.
            if (seenActive || idleChecks >= 2)
                co_return;
            ++idleChecks;
            break;
        case LocalModelState::loaded:
        case LocalModelState::failed:
            co_return;
        }
        co_await sleepIgnoringFailure(self->clock(), modelStatusPollInterval, task.token);
    }
}

}  // namespace sovri
