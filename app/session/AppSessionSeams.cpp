// Operations that the capture flow, the settings, the dictionary and the delivery probe complete
// later; what is here is what the session's own start-up, reloads and saving rely on.
#include "app/session/AppSession.h"

#include "app/capture/CaptureController.h"
#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>

#include <coroutine>

namespace sovri {

namespace {

// Connects the session to its background work: starting and stopping the hotkey monitor, ending
// microphone tests, writing preferences and pausing a model's preparation. Triggers travel from
// the monitor's thread through an event stream to the capture flow, stamped with an epoch that
// start and stop both advance. A preference change is applied as differences, then queued and
// written by a background coroutine, which applies a new history retention after a successful
// write and wakes the callers waiting for saves. The session may be destroyed while a coroutine is
// suspended, so the saving loop checks its QPointer after each wait.
QString key(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

// ---- Hotkey monitor

void AppSession::startHotkeyMonitor(bool reportsFailure)
{
    if (m_isShortcutConfigurationActive)
        return;
    HotkeyMonitoring& monitor = *m_dependencies.hotkeys;
    // Comes before the started check, so that a call on a running monitor still hands it the
    // current definitions without a second start.
    monitor.update(m_preferences.hotkeys);
    if (m_isHotkeyMonitorStarted)
        return;
    ++m_hotkeyDispatchEpoch;
    // Made once and kept across restarts: a later start reuses the same producer and differs only
    // in the epoch its handler carries.
    if (!m_hotkeyTriggerContinuation) {
        auto [stream, producer] = EventStream<QueuedHotkeyTrigger>::make(EventStreamBuffering::unbounded());
        m_hotkeyTriggerStream.emplace(std::move(stream));
        m_hotkeyTriggerContinuation.emplace(std::move(producer));
    }
    // The capture flow's consumer takes the stream on first use and keeps it for the session's life.
    m_capture->hotkeyTriggers().startConsuming();
    // The monitor calls from its own thread: the handler only pushes, stamped with the epoch of
    // this start, so that triggers of a stopped monitor are recognised and dropped.
    auto handler = [producer = *m_hotkeyTriggerContinuation, epoch = m_hotkeyDispatchEpoch](
                       const HotkeyTrigger& trigger) { producer.push(QueuedHotkeyTrigger{trigger, epoch}); };
    try {
        monitor.start(std::move(handler));
        setHotkeyMonitorStarted(true);
    } catch (...) {
        // The monitor may have taken the handler before it threw. If this start stamped 5, the
        // epoch is now 6 and triggers stamped 5 no longer match.
        ++m_hotkeyDispatchEpoch;
        setHotkeyMonitorStarted(false);
        if (reportsFailure)
            setCurrentError(errorMessage(std::current_exception(),
                                         key(QT_TRANSLATE_NOOP("Localizable", "快捷键服务启动失败"))));
    }
}

void AppSession::stopHotkeyMonitor()
{
    ++m_hotkeyDispatchEpoch;
    m_dependencies.hotkeys->stop();
    setHotkeyMonitorStarted(false);
}

// Hands out the consuming end once. Before the first start it creates the pair, keeps the producer
// for later starts and returns the stream directly; after a start it moves out the stored stream.
// A further call gets nullopt.
std::optional<EventStream<QueuedHotkeyTrigger>> AppSession::takeHotkeyTriggerStream()
{
    if (!m_hotkeyTriggerContinuation) {
        auto [stream, producer] = EventStream<QueuedHotkeyTrigger>::make(EventStreamBuffering::unbounded());
        m_hotkeyTriggerContinuation.emplace(std::move(producer));
        return std::optional<EventStream<QueuedHotkeyTrigger>>(std::move(stream));
    }
    return std::exchange(m_hotkeyTriggerStream, std::nullopt);
}

// ---- Microphone test

namespace {

// Takes its arguments by value because it can still be suspended after stopMicrophoneTest has
// returned; the shared pointer keeps the tester alive until then. A failed stop is swallowed, as
// no caller awaits the result.
QCoro::Task<> endLevelTest(std::shared_ptr<MicrophoneLevelTesting> tester, QUuid sessionID)
{
    try {
        co_await tester->stop(sessionID);
    } catch (...) {
    }
}

}  // namespace

void AppSession::stopMicrophoneTest(bool resetsResult)
{
    // Taken out of the member first, so that a repeated call finds no session and does not stop
    // the same one twice.
    const std::optional<QUuid> sessionID = std::exchange(m_microphoneTestSessionID, std::nullopt);
    m_microphoneTestGeneration.reset();
    if (m_microphoneTestTask)
        m_microphoneTestTask->cancel();
    m_microphoneTestTask.reset();
    setOnboardingMicrophoneTestRunning(false);
    if (sessionID)
        endLevelTest(m_dependencies.microphoneTest, *sessionID);
    if (resetsResult) {
        setOnboardingMicrophoneTestPassed(false);
        setOnboardingMicrophoneTestError(std::nullopt);
    }
}


// ---- Preferences

void AppSession::applyPreferenceChange(const UserPreferences& from, const UserPreferences& to)
{
    // Compares with the preferences last applied here; the from argument counts only for the first
    // change, when nothing has been recorded yet.
    applyPreferenceDifferences(m_lastAppliedSystemPreferences.value_or(from), to);
    m_lastAppliedSystemPreferences = to;
    if (const std::optional<UserPreferences> next = m_preferenceSaveQueue.enqueue(to))
        startPreferenceSave(*next);
    else
        resumePreferenceSaveWaitersIfSettled();
}

namespace {

QCoro::Task<> refreshSpeechAfterLanguageChange(QPointer<AppSession> session, QString language)
{
    if (!session || session->preferences().recognitionLocaleIdentifier != language)
        co_return;
    co_await session->refreshSpeechResourceStatus(true);
}

}  // namespace

void AppSession::applyPreferenceDifferences(const UserPreferences& from, const UserPreferences& to)
{
    if (from.appearance != to.appearance || from.showInDock != to.showInDock)
        applySystemPreferences();
    if (from.hotkeys != to.hotkeys && m_isHotkeyMonitorStarted)
        m_dependencies.hotkeys->update(to.hotkeys);
    // Only noted here. The saving loop applies it once the write has succeeded and drops it if the
    // write fails, so a retention that was not stored does not act on the history.
    if (from.historyRetention != to.historyRetention)
        m_pendingRetentionApplication = to.historyRetention;
    if (from.recognitionLocaleIdentifier != to.recognitionLocaleIdentifier)
        refreshSpeechAfterLanguageChange(this, to.recognitionLocaleIdentifier);
}

void AppSession::startPreferenceSave(UserPreferences value)
{
    SessionTask task = SessionTask::make();
    // Recorded before the coroutine starts, because the loop compares this field with its own task
    // after each wait and gives up if they differ.
    m_preferenceSaveTask = task;
    savePreferencesInBackground(this, std::move(value), task);
}

QCoro::Task<> AppSession::savePreferencesInBackground(QPointer<AppSession> self, UserPreferences value,
                                                      SessionTask task)
{
    const std::shared_ptr<PreferencesRepository> repository = self->m_dependencies.preferences;
    std::optional<UserPreferences> next = std::move(value);
    while (next) {
        const UserPreferences saving = *next;
        std::exception_ptr failure;
        try {
            co_await repository->save(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !(self->m_preferenceSaveTask == task))
            co_return;
        if (failure) {
            self->m_preferenceSaveQueue.didFail(saving);
            self->m_pendingRetentionApplication.reset();
            self->setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "设置保存失败：")) + errorDescription(failure));
            break;
        }
        next = self->m_preferenceSaveQueue.didSave(saving);
        // Taken out before the wait, so that a retention chosen while this one is being applied
        // stays pending for the next successful write.
        if (const std::optional<HistoryRetention> retention =
                std::exchange(self->m_pendingRetentionApplication, std::nullopt)) {
            try {
                co_await self->applyHistoryRetention(*retention, self->m_clock->now());
            } catch (...) {
                if (self)
                    self->setCurrentError(errorMessage(std::current_exception(),
                                                       key(QT_TRANSLATE_NOOP("Localizable", "本地数据处理失败"))));
            }
            if (!self || !(self->m_preferenceSaveTask == task))
                co_return;
        }
    }
    // Cleared before the waiters are looked at, since resumePreferenceSaveWaitersIfSettled returns
    // early while a task is recorded.
    self->m_preferenceSaveTask.reset();
    self->resumePreferenceSaveWaitersIfSettled();
}

void AppSession::resumePreferenceSaveWaitersIfSettled()
{
    if (m_preferenceSaveTask || m_preferenceSaveQueue.inFlight())
        return;
    // Moved out before the calls: a resumed caller may save and wait again, which appends to the
    // member while this list is being walked.
    const QList<std::function<void()>> waiters = std::exchange(m_preferenceSaveWaiters, {});
    for (const auto& resume : waiters)
        resume();
}

namespace {

// Parks the caller until the session resumes its save waiters.
struct PreferenceSaveWaiter {
    QList<std::function<void()>>& waiters;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> caller) { waiters.append([caller] { caller.resume(); }); }
    void await_resume() const {}
};

}  // namespace

QCoro::Task<> AppSession::waitForPreferenceSaves()
{
    // With nothing being written, no later event would resume the caller, so it must not be
    // parked.
    if (!m_preferenceSaveTask && !m_preferenceSaveQueue.inFlight())
        co_return;
    // Named first (an aggregate in a co_await). Nothing touches the session after the wait.
    PreferenceSaveWaiter waiter{m_preferenceSaveWaiters};
    co_await waiter;
}

// ---- Local model

QCoro::Task<> AppSession::pauseLocalModelPreparationIfActive()
{
    const LocalModelState state = m_modelStatus.state;
    if (state != LocalModelState::downloading && state != LocalModelState::loading)
        co_return;
    // A copy of its own keeps the object alive while the coroutine is suspended, even if the
    // session goes away.
    const std::shared_ptr<IntelligenceProcessing> intelligence = m_dependencies.intelligence;
    try {
        co_await intelligence->pauseLocalModelPreparation();
    } catch (...) {
    }
}

}  // namespace sovri
