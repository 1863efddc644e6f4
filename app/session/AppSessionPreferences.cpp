// Preference changes: the system-level settings take effect at once, and the whole value is
// written one write at a time, the newest value winning, with a roll-back to the confirmed value
// when a write fails.
#include "app/session/AppSession.h"

#include "app/localization/SourceText.h"
#include "app/session/SystemPresentation.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>

namespace sovri {

// Called with a change notification: brings the system in line with the current preferences first,
// then hands the same value to the save queue.
void AppSession::applyPreferenceChange(const UserPreferences& from, const UserPreferences& to)
{
    // A late notification may bring a `to` that is no longer current: the current value wins.
    Q_UNUSED(to);
    const UserPreferences value = m_preferences;
    // Measured from what was last applied, not from `from`. If the appearance went from A to B to
    // C before the first notification came, the first call applies A to C and the second finds
    // nothing left to do.
    applyPreferenceDifferences(m_lastAppliedSystemPreferences.value_or(from), value);
    m_lastAppliedSystemPreferences = value;
    // A value handed back is to be written now. When none comes back, no second write task is
    // started.
    if (std::optional<UserPreferences> next = m_preferenceSaveQueue.enqueue(value))
        startPreferenceSave(std::move(*next));
}

// Passes on only the settings that differ. Saving and roll-back both use it, the roll-back with
// the restored value as `to`.
void AppSession::applyPreferenceDifferences(const UserPreferences& from, const UserPreferences& to)
{
    if (m_systemPresentation) {
        if (from.appearance != to.appearance)
            setColorScheme(m_systemPresentation->applyAppearance(to.appearance));
        if (from.showInDock != to.showInDock)
            m_systemPresentation->setShowsInTaskbar(to.showInDock);
    }
    if (from.kwinModifierShortcutsAllowed != to.kwinModifierShortcutsAllowed)
        allowDesktopShortcutConfiguration(to.kwinModifierShortcutsAllowed);
    if (from.hotkeys != to.hotkeys)
        m_dependencies.hotkeys->update(to.hotkeys);
    if (from.recognitionLocaleIdentifier != to.recognitionLocaleIdentifier) {
        // Run on a later turn: of two quick changes only the one still current refreshes.
        QTimer::singleShot(0, this, [this, language = to.recognitionLocaleIdentifier] {
            // With "en" and then "de" chosen quickly, the first callback finds "de" and skips, and
            // the second refreshes. The session is the timer's context object, so nothing runs
            // after its destruction.
            if (m_preferences.recognitionLocaleIdentifier == language)
                refreshSpeechResourceStatus(true);
        });
    }
}

void AppSession::setPendingRetentionApplication(std::optional<HistoryRetention> value)
{
    // Only arms the purge, or disarms it when empty. performPreferenceSave carries it out after
    // the matching write.
    m_pendingRetentionApplication = value;
}

void AppSession::setPendingRetentionApplicationFromView(const QString& retention)
{
    setPendingRetentionApplication(json::caseNamed<HistoryRetention>(retention));
}

void AppSession::startPreferenceSave(UserPreferences value)
{
    SessionTask task = SessionTask::make();
    // Stored before the coroutine starts, because performPreferenceSave takes a task that differs
    // from this field as a sign that it was replaced.
    m_preferenceSaveTask = task;
    performPreferenceSave(this, std::move(value), task);
}

// Writes the document once more although its value is already confirmed. If a write is in flight
// or the value has changed, the ordinary save is used instead.
void AppSession::savePreferencesWritingAgain()
{
    if (!m_preferenceSaveQueue.inFlight() && m_preferences == m_preferenceSaveQueue.confirmed()) {
        // The applied value is brought up to date by hand, as this path does not go through
        // applyPreferenceChange.
        m_lastAppliedSystemPreferences = m_preferences;
        if (std::optional<UserPreferences> next = m_preferenceSaveQueue.rewrite(m_preferences))
            startPreferenceSave(std::move(*next));
        return;
    }
    savePreferences();
}

QCoro::Task<> AppSession::performPreferenceSave(QPointer<AppSession> self, UserPreferences value, SessionTask task)
{
    if (!self)
        co_return;
    const std::shared_ptr<PreferencesRepository> repository = self->m_dependencies.preferences;
    const std::shared_ptr<LoginItemManaging> loginItem = self->m_dependencies.loginItem;
    std::optional<UserPreferences> next = std::move(value);
    // Each turn writes one value, and the queue then names the next or none. A change made during
    // a write is thus handled by this same task, never by a write running beside it.
    while (next) {
        // A copy of its own, since `next` is overwritten while this value is still needed for the
        // retention check.
        const UserPreferences saving = *next;
        std::exception_ptr failure;
        bool keyStored = true;
        try {
            // Launch at login is switched just before the write; a refusal writes nothing.
            if (self->m_preferenceSaveQueue.confirmed().launchAtLogin != saving.launchAtLogin
                && loginItem->isEnabled() != saving.launchAtLogin)
                loginItem->setEnabled(saving.launchAtLogin);
            keyStored = co_await repository->save(saving);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !(self->m_preferenceSaveTask == task))
            co_return;
        if (failure) {
            self->rollBackFailedPreferenceSave(saving, failure);
            co_return;
        }
        next = self->m_preferenceSaveQueue.didSave(saving);
        self->m_preferenceKeyStored = keyStored;
        // A purge armed for this retention runs once a document holding it is written.
        if (self->m_pendingRetentionApplication && *self->m_pendingRetentionApplication == saving.historyRetention) {
            // Taken out of the field before the wait, so the purge is disarmed at once and cannot
            // run a second time on the next turn.
            const HistoryRetention retention = *std::exchange(self->m_pendingRetentionApplication, std::nullopt);
            std::optional<QList<HistoryEntry>> history;
            std::exception_ptr purgeFailure;
            try {
                history = co_await self->applyHistoryRetention(retention, self->m_clock->now());
            } catch (...) {
                purgeFailure = std::current_exception();
            }
            if (!self)
                co_return;
            // A failed purge is reported but rolls nothing back, because the preferences are
            // already written. The loop goes on with the next value.
            if (purgeFailure)
                self->setCurrentError(errorMessage(purgeFailure, key(QT_TRANSLATE_NOOP("Localizable", "本地数据处理失败"))));
            else
                co_await self->reloadHistoryUsage(std::move(history));
            if (!self || !(self->m_preferenceSaveTask == task))
                co_return;
        }
    }
    // Cleared before the waiters resume, so that one which asks again does not find a finished
    // task and park itself once more.
    self->m_preferenceSaveTask.reset();
    self->resumePreferenceSaveWaiters();
}

// Puts the session, the applied system settings and the login item back to the value the queue
// returns, then reports the failure and releases the waiters.
void AppSession::rollBackFailedPreferenceSave(const UserPreferences& failed, const std::exception_ptr& failure)
{
    m_preferenceSaveTask.reset();
    const std::optional<UserPreferences> restore = m_preferenceSaveQueue.didFail(failed);
    // When there is nothing to restore, the preferences stay as they are, but the waiters still
    // have to be released.
    if (!restore) {
        resumePreferenceSaveWaiters();
        return;
    }
    // The document holding this retention was not written, so its purge must not run. One armed
    // for another retention stays.
    if (m_pendingRetentionApplication && *m_pendingRetentionApplication == failed.historyRetention)
        m_pendingRetentionApplication.reset();
    const UserPreferences old = m_preferences;
    setPreferences(*restore);
    applyPreferenceDifferences(m_lastAppliedSystemPreferences.value_or(old), *restore);
    // Recorded as applied, so a change notification caused by the restore finds no difference
    // left.
    m_lastAppliedSystemPreferences = *restore;
    std::exception_ptr restoreFailure;
    try {
        LoginItemManaging& loginItem = *m_dependencies.loginItem;
        // The login item may have been switched just before the write failed. An error here is
        // kept and added to the message, so that it does not hide the first one.
        if (loginItem.isEnabled() != restore->launchAtLogin)
            loginItem.setEnabled(restore->launchAtLogin);
    } catch (...) {
        restoreFailure = std::current_exception();
    }
    QString message = key(QT_TRANSLATE_NOOP("Localizable", "设置保存失败：")) + errorDescription(failure);
    if (restoreFailure)
        message += key(QT_TRANSLATE_NOOP("Localizable", "；登录启动状态恢复失败：")) + errorDescription(restoreFailure);
    setCurrentError(message);
    resumePreferenceSaveWaiters();
}

void AppSession::resumePreferenceSaveWaiters()
{
    // The list is emptied before any waiter runs: a resumed coroutine may add itself again, which
    // would otherwise change the list during the loop.
    const QList<std::function<void()>> waiters = std::exchange(m_preferenceSaveWaiters, {});
    for (const auto& resume : waiters)
        resume();
}

namespace {

// Parks the caller until the session resumes its save waiters.
struct PreferenceSaveWaiter {
    QList<std::function<void()>>& waiters;

    // Always suspends, as waitForPreferenceSaves has already tested whether there is anything to
    // wait for.
    bool await_ready() const { return false; }
    // Nothing but this stored function resumes the caller, so the ends of a save must call
    // resumePreferenceSaveWaiters, after success and after failure.
    void await_suspend(std::coroutine_handle<> caller) { waiters.append([caller] { caller.resume(); }); }
    void await_resume() const {}
};

}  // namespace

QCoro::Task<> AppSession::waitForPreferenceSaves()
{
    if (!m_preferenceSaveTask && !m_preferenceSaveQueue.inFlight())
        co_return;
    // Named first (an aggregate in a co_await). Nothing touches the session after the wait.
    PreferenceSaveWaiter waiter{m_preferenceSaveWaiters};
    co_await waiter;
}

}  // namespace sovri
