// The local model's download and load as one long task with a status poll beside it, its pause,
// stop and pause on quit, and the three answers to the download consent.
#include "app/session/AppSession.h"

#include "app/capture/CaptureController.h"
#include "app/capture/CaptureTimers.h"
#include "app/localization/SourceText.h"
#include "core/async/CancellationError.h"

#include <QCoreApplication>

namespace sovri {

namespace {

// Only these two states count as running work. A paused or failed model is not busy, so pausing it
// again changes nothing.
bool isBusy(LocalModelState state)
{
    return state == LocalModelState::downloading || state == LocalModelState::loading;
}

}  // namespace

// Leads to one of three outcomes, tested in order: a storage error is reported, an approved
// download is started, and otherwise the consent is asked for.
void AppSession::prepareLocalModel()
{
    if (m_dependencies.startupStorageError) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "本地数据目录尚未准备完成")));
        return;
    }
    if (m_preferences.hasApprovedModelDownload) {
        // While a task is held, a second call leaves it and the shown error alone, so two
        // preparations never start from here.
        if (m_modelLoadTask)
            return;
        setCurrentError(std::nullopt);
        const SessionTask task = SessionTask::make();
        // Stored before the coroutine starts, because runLocalModelPreparation compares this field
        // with its own task to learn whether it is still the current run.
        m_modelLoadTask = task;
        runLocalModelPreparation(this, task);
        return;
    }
    requestModelDownloadConsent();
}

void AppSession::requestModelDownloadConsent()
{
    // Asked from the settings, not by a dictation: nothing waits for the answer.
    setPendingModelCaptureMode(std::nullopt);
    setModelDownloadConsentPresented(true);
    emit activationRequested();
}

// Does nothing when no poll is held, so it can be called twice in a row, as happens when a pause
// goes on to suspendLocalModelPreparation.
void AppSession::endModelStatusPoll()
{
    if (m_modelStatusPoll)
        m_modelStatusPoll->cancel();
    m_modelStatusPoll.reset();
}

// The session may be destroyed during any wait, so `self` is tested again after each co_await
// before it is used.
QCoro::Task<> AppSession::runLocalModelPreparation(QPointer<AppSession> self, SessionTask task)
{
    if (!self)
        co_return;
    // A reference of its own keeps the service alive across the waits, even once the session is
    // gone.
    const std::shared_ptr<IntelligenceProcessing> intelligence = self->m_dependencies.intelligence;
    self->endModelStatusPoll();
    self->m_modelStatusPoll = CaptureTimers::startModelStatusPoll(self);
    // The exception is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the status still has to be read after a failure.
    std::exception_ptr failure;
    try {
        co_await intelligence->prepare(self->m_preferences.localModelIdentifier, task.token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool current = self->m_modelLoadTask == task;
    if (failure && CancellationError::isHeldBy(failure)) {
        // Whoever cancelled owns the status.
        if (current) {
            // Releasing the task lets prepareLocalModel start again: as long as m_modelLoadTask is
            // set, that method returns early.
            self->endModelStatusPoll();
            self->m_modelLoadTask.reset();
        }
        co_return;
    }
    // An ordinary failure does not end the run here: the status is still read below, so the view
    // gets both the message and the state the service reports.
    if (failure && current)
        self->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "本地模型暂不可用"))));
    LocalModelStatus status = co_await intelligence->modelStatus();
    // Asked a second time because the status read is another wait, during which the task may have
    // been replaced or the session destroyed.
    if (!self || !(self->m_modelLoadTask == task))
        co_return;
    self->setModelStatus(std::move(status));
    self->endModelStatusPoll();
    self->m_modelLoadTask.reset();
}

void AppSession::pauseLocalModelDownload()
{
    if (!isBusy(m_modelStatus.state))
        return;
    // Shown at once, and kept: the poll ends here, so no late reading overwrites it.
    endModelStatusPoll();
    // Starting from a copy keeps the remaining fields, such as the progress. Only the state, the
    // message and the speed differ.
    LocalModelStatus paused = m_modelStatus;
    paused.state = LocalModelState::paused;
    paused.message = key(QT_TRANSLATE_NOOP("Localizable", "本地模型下载已暂停，可继续下载"));
    paused.bytesPerSecond.reset();
    setModelStatus(std::move(paused));
    // Not awaited: the paused status is already shown while the service is still being paused.
    suspendLocalModelPreparation();
}

// Cancels the task's token, asks the service to pause, then publishes the status the service
// itself reports, which replaces the one pauseLocalModelDownload put up.
QCoro::Task<> AppSession::suspendLocalModelPreparation()
{
    const QPointer<AppSession> self(this);
    const std::shared_ptr<IntelligenceProcessing> intelligence = m_dependencies.intelligence;
    endModelStatusPoll();
    if (m_modelLoadTask)
        m_modelLoadTask->cancel();
    // A failed pause is not reported. The status read that follows still shows the state the
    // service is in.
    try {
        co_await intelligence->pauseLocalModelPreparation();
    } catch (...) {
    }
    if (!self)
        co_return;
    LocalModelStatus status = co_await intelligence->modelStatus();
    if (self)
        self->setModelStatus(std::move(status));
}

// Unlike pauseLocalModelDownload, this can be awaited, so a caller can hold back until the pause
// has been carried out and the status read.
QCoro::Task<> AppSession::pauseLocalModelPreparationIfActive()
{
    if (isBusy(m_modelStatus.state))
        co_await suspendLocalModelPreparation();
}

void AppSession::stopLocalModelDownload()
{
    const LocalModelState state = m_modelStatus.state;
    // A failed download counts only if something had arrived: failed at progress 0.4 goes on to
    // the discard, failed at 0 returns here.
    const bool partial = isBusy(state) || state == LocalModelState::paused
        || (state == LocalModelState::failed && m_modelStatus.progress > 0);
    if (!partial)
        return;
    endModelStatusPoll();
    if (m_modelLoadTask)
        m_modelLoadTask->cancel();
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda object, which is gone at the
    // end of this statement while the coroutine is still waiting.
    [](QPointer<AppSession> self, std::shared_ptr<IntelligenceProcessing> intelligence) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await intelligence->discardLocalModelDownload();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            self->setCurrentError(
                errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "本地模型下载无法停止"))));
            // Leaves before the status read, so the last shown status stays beside the error.
            co_return;
        }
        LocalModelStatus status = co_await intelligence->modelStatus();
        if (self)
            self->setModelStatus(std::move(status));
    }(this, m_dependencies.intelligence);
}

// ---- The consent's answers

void AppSession::approveModelDownload()
{
    // Clearing the mode means that approval starts no capture: a dictation that led to the prompt
    // is not resumed by it.
    setPendingModelCaptureMode(std::nullopt);
    setModelDownloadConsentPresented(false);
    modifyPreferences([](UserPreferences& preferences) {
        preferences.hasApprovedModelDownload = true;
        preferences.setIntelligenceMode(IntelligenceMode::local);
    });
    savePreferences();
    // While the onboarding is open the settings tab is left as it is.
    if (!m_isOnboardingPresented && m_settingsTab != SettingsTab::intelligence)
        setSettingsTab(SettingsTab::intelligence);
    emit activationRequested();
    // Has to follow the preference change: without the approval flag, prepareLocalModel would ask
    // for the consent again.
    prepareLocalModel();
}

void AppSession::continueWithoutLocalModel()
{
    // An empty mode also differs from dictation, so a prompt opened by requestModelDownloadConsent
    // only closes as well.
    if (m_pendingModelCaptureMode != CaptureMode::dictation) {
        // A translation cannot run without AI: only the prompt closes.
        dismissModelDownloadConsent();
        return;
    }
    setPendingModelCaptureMode(std::nullopt);
    setModelDownloadConsentPresented(false);
    modifyPreferences([](UserPreferences& preferences) { preferences.setIntelligenceMode(IntelligenceMode::raw); });
    savePreferences();
    // Started after the switch to raw, so the dictation begins with the new mode already in the
    // preferences.
    capture().startCapture(CaptureMode::dictation, false, false, std::nullopt);
}

void AppSession::dismissModelDownloadConsent()
{
    setPendingModelCaptureMode(std::nullopt);
    setModelDownloadConsentPresented(false);
}

}  // namespace sovri
