// Learning from the user's corrections after a dictation and from the onboarding's practice
// sentence, the learning toast with its dismissal, hover and undo, and the dictionary's reload.
#include "app/session/AppSession.h"

#include "app/capture/CaptureSleep.h"
#include "app/localization/SourceText.h"
#include "app/session/ServiceOutcome.h"
#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>

#include <algorithm>

namespace sovri {

namespace {

// The threshold is inclusive: a candidate exactly at it is accepted.
bool isConfident(const DictionaryLearningCandidate& candidate)
{
    // False for a confidence that is not a number.
    return candidate.confidence >= AppSession::dictionaryLearningThreshold;
}

// Whether `entries` already hold the pair, in any scope: the phrase equal ignoring case, the
// replacement exactly equal.
bool holdsPair(const QList<DictionaryEntry>& entries, const QString& phrase, const QString& replacement)
{
    return std::any_of(entries.begin(), entries.end(), [&](const DictionaryEntry& entry) {
        // With "sovri" to "Sovri" stored, the phrase "SOVRI" with the replacement "Sovri" is
        // already held, but the same phrase with the replacement "SOVRI" is a new pair.
        return entry.replacement == replacement && LocalizedText::caseInsensitiveCompare(entry.phrase, phrase) == 0;
    });
}

std::optional<RemoteProviderConfiguration> remoteProviderFor(const UserPreferences& preferences)
{
    // The provider settings, which include the key, are attached to a request only when the remote
    // mode is the one in use.
    if (preferences.intelligenceMode() != IntelligenceMode::remote)
        return std::nullopt;
    return trimmedRemoteProviderConfiguration(preferences.remoteProvider);
}

// Emptying the slot does not end the coroutine by itself. The coroutine holds its own copy of the
// task and learns of the cancellation from the token. An empty slot is accepted.
void cancel(std::optional<SessionTask>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

}  // namespace

QString AppSession::practiceApplicationName()
{
    return QStringLiteral("Sovri Onboarding");
}

// ---- Observation of delivered text

void AppSession::observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt)
{
    // One delivery is observed at a time: a new one ends the observation of the one before.
    cancelDeliveredTextObservation();
    // Fixed for the whole window, whatever the preferences become meanwhile.
    const IntelligenceMode mode = m_preferences.intelligenceMode();
    std::optional<RemoteProviderConfiguration> remoteProvider = remoteProviderFor(m_preferences);
    const SessionTask task = SessionTask::make();
    // Stored before the coroutine is called, because it starts running at once. The member and the
    // coroutine share one task, which is how a later cancellation reaches the token being waited
    // on.
    m_deliveredTextObservationTask = task;
    learnFromDeliveredTextCorrections(QPointer<AppSession>(this), text, receipt, mode, std::move(remoteProvider), task);
}

// Takes the user's edits one at a time: each is classified and its corrections saved before the
// next is read. It ends when the stream ends, the task is cancelled, the session goes away, or
// observing or classifying fails.
QCoro::Task<> AppSession::learnFromDeliveredTextCorrections(QPointer<AppSession> session, QString text,
                                                            TextDeliveryReceipt receipt, IntelligenceMode mode,
                                                            std::optional<RemoteProviderConfiguration> remoteProvider,
                                                            SessionTask task)
{
    if (!session)
        co_return;
    // The services and the clock are copied out, because they are needed after waits during which
    // the session may be destroyed.
    const AppDependencies dependencies = session->m_dependencies;
    const std::shared_ptr<SessionClock> clock = session->m_clock;
    std::optional<EventStream<DeliveredTextEdit>> edits;
    try {
        QCoro::Task<EventStream<DeliveredTextEdit>> observing =
            dependencies.deliveredTextObserver->observe(text, receipt, deliveredTextObservationWindow);
        edits.emplace(co_await std::move(observing));
    } catch (...) {
        // A failure to observe ends the learning without an error shown to the user.
        co_return;
    }
    for (;;) {
        std::optional<DeliveredTextEdit> edit;
        try {
            // A cancelled task ends its stream here.
            QCoro::Task<std::optional<DeliveredTextEdit>> next = edits->next(task.token);
            edit = co_await std::move(next);
        } catch (...) {
            co_return;
        }
        // An empty edit is the end of the stream. The cancellation is checked as well, so that an
        // edit that arrives together with it does not start another model call.
        if (!edit || !session || task.token.isCancelled())
            co_return;

        // Measured on the monotonic clock, so that a change of the system time cannot distort the
        // duration.
        const MonotonicInstant start = clock->monotonicNow();
        const DictionaryLearningRequest request(mode, remoteProvider, edit->originalSpan, edit->correctedSpan,
                                                edit->contextBefore, edit->contextAfter, edit->applicationName,
                                                edit->bundleIdentifier);
        std::optional<DictionaryLearningDecision> decision;
        try {
            QCoro::Task<DictionaryLearningDecision> classifying =
                dependencies.intelligence->classifyCorrection(request, task.token);
            decision = co_await std::move(classifying);
        } catch (...) {
            // Later edits of this delivery are not learned either.
            co_return;
        }
        // Taken before the corrections are saved, so that the trace reports the model's time
        // alone.
        const double duration = timeInterval(clock->monotonicNow() - start);
        if (!session)
            co_return;
        // A decision that arrived is saved and reported even when the task was cancelled meanwhile.
        QCoro::Task<qint64> saving = saveLearnedCorrections(session, *decision, edit->applicationName);
        const qint64 saved = co_await std::move(saving);
        if (!session)
            co_return;
        // The trace gets all candidates and the pairs actually stored. With three candidates, one
        // below the threshold and one already known, it reports 3 and 1.
        dependencies.captureTrace->dictionaryLearningDidClassify(duration, decision->candidates().size(), saved);
    }
}

// Stores the confident, unknown pairs and shows one toast for them. The result is their number,
// but 0 can mean that nothing was new, that a save failed or that the session is gone. A caller
// that needs the difference must work it out beforehand, as learnFromPractice does.
QCoro::Task<qint64> AppSession::saveLearnedCorrections(QPointer<AppSession> session, DictionaryLearningDecision decision,
                                                       QString applicationName)
{
    if (!session)
        co_return 0;
    // The list loaded before this decision: entries it saves are not in it yet.
    const QList<DictionaryEntry> known = session->dictionaryEntries();
    // The repository and the clock are kept here because the loop uses them after waits that the
    // session may not survive.
    const std::shared_ptr<DictionaryRepository> dictionary = session->m_dependencies.dictionary;
    const std::shared_ptr<SessionClock> clock = session->m_clock;
    QList<DictionaryEntry> saved;
    for (const DictionaryLearningCandidate& candidate : decision.candidates()) {
        if (!isConfident(candidate))
            continue;
        // Trimmed before the comparison, so that a pair differing from a stored one just by
        // surrounding spaces is not stored a second time.
        const QString phrase = UnicodeText::trimmed(candidate.phrase);
        const QString replacement = UnicodeText::trimmed(candidate.replacement);
        if (holdsPair(known, phrase, replacement))
            continue;
        // A learned pair is not tied to one application: the bundle identifier stays empty, and
        // the application's name is used for the toast alone.
        const DictionaryEntry entry{.id = QUuid::createUuid(),
                                    .phrase = phrase,
                                    .replacement = replacement,
                                    .source = DictionaryEntrySource::learned,
                                    .applicationBundleIdentifier = std::nullopt,
                                    .createdAt = clock->now(),
                                    .updatedAt = clock->now(),
                                    .useCount = 0};
        bool stored = true;
        try {
            QCoro::Task<> saving = dictionary->save(entry);
            co_await std::move(saving);
        } catch (...) {
            stored = false;
        }
        // Entries saved before a failure stay stored, without reload or toast.
        if (!stored || !session)
            co_return 0;
        // Added after the repository has accepted the entry, so the toast and its undo refer to
        // stored entries.
        saved.append(entry);
    }
    if (saved.isEmpty())
        co_return 0;
    // The list is reloaded before the toast appears, so a successful read already shows the new
    // entries when the user is told about them.
    co_await session->reloadDictionary();
    if (!session)
        co_return 0;
    session->showDictionaryLearningToast(saved, applicationName);
    co_return qint64(saved.size());
}

// ---- The onboarding's practice correction

QCoro::Task<PracticeLearningOutcome> AppSession::learnFromPracticeCorrection(QString original, QString corrected,
                                                                             CancellationToken token)
{
    // The work is done by a function that holds the session weakly, because the onboarding's wait
    // for the model may outlast it.
    return learnFromPractice(QPointer<AppSession>(this), std::move(original), std::move(corrected), std::move(token));
}

// Checks the settings and the sentence before it calls the model, then sorts the decision into
// learned, nothing learned or failed. The candidates are checked against the dictionary here as
// well, because the saving function's count alone cannot explain a 0.
QCoro::Task<PracticeLearningOutcome> AppSession::learnFromPractice(QPointer<AppSession> session, QString original,
                                                                   QString corrected, CancellationToken token)
{
    if (!session)
        co_return PracticeLearningOutcome::failed(QCoreApplication::translate("Localizable", "已取消"));
    const auto text = [&](const char* message) { return session->localizedText(key(message)); };
    // Fetched now because the helper above reads through the session, which may be gone when this
    // message is needed. The failure prefix below is fetched before the wait for the same reason.
    const QString cancelled = text(QT_TRANSLATE_NOOP("Localizable", "已取消"));
    // A copy, so that the checks and the request below see the same settings.
    const UserPreferences preferences = session->preferences();
    if (preferences.intelligenceMode() == IntelligenceMode::raw)
        co_return PracticeLearningOutcome::failed(text(QT_TRANSLATE_NOOP("Localizable", "请返回 AI 步骤，启用 AI 后重试。")));
    if (!preferences.automaticDictionaryLearningEnabled)
        co_return PracticeLearningOutcome::failed(
            text(QT_TRANSLATE_NOOP("Localizable", "自动词典学习已关闭，请在智能设置中开启后重试。")));
    const QString before = UnicodeText::trimmed(original);
    const QString after = UnicodeText::trimmed(corrected);
    // Both sides are trimmed first, so a correction that adds just a space at the end, "Sovri" to
    // "Sovri ", teaches nothing and costs no model call.
    if (before.isEmpty() || after.isEmpty() || before == after)
        co_return PracticeLearningOutcome::nothingLearned();
    if (token.isCancelled())
        co_return PracticeLearningOutcome::failed(cancelled);

    // The practice sentence has no surrounding text and no real application, so the contexts and
    // the bundle identifier are empty and the fixed practice name stands in for the application.
    const DictionaryLearningRequest request(preferences.intelligenceMode(), remoteProviderFor(preferences), before,
                                            after, std::nullopt, std::nullopt, practiceApplicationName(), std::nullopt);
    const std::shared_ptr<IntelligenceProcessing> intelligence = session->m_dependencies.intelligence;
    const QString failurePrefix = text(QT_TRANSLATE_NOOP("Localizable", "词典学习失败"));
    std::optional<DictionaryLearningDecision> decision;
    std::exception_ptr failure;
    try {
        QCoro::Task<DictionaryLearningDecision> classifying = intelligence->classifyCorrection(request, token);
        decision = co_await std::move(classifying);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Separates a cancelled call from a failed one, so that leaving the step does not show as
        // a fault of the model.
        if (CancellationError::isHeldBy(failure))
            co_return PracticeLearningOutcome::failed(cancelled);
        co_return PracticeLearningOutcome::failed(errorMessage(failure, failurePrefix));
    }
    // Unlike the observation of delivered text, a decision that arrives after the cancellation is
    // discarded here and nothing is saved.
    if (!session || token.isCancelled())
        co_return PracticeLearningOutcome::failed(cancelled);

    QList<DictionaryLearningCandidate> confident;
    for (const DictionaryLearningCandidate& candidate : decision->candidates())
        if (isConfident(candidate))
            confident.append(candidate);
    // A decision whose candidates all lie below the threshold is not an error; the sentence simply
    // taught nothing.
    if (confident.isEmpty())
        co_return PracticeLearningOutcome::nothingLearned();
    // Stored in any scope counts: the save below skips such a pair as a duplicate, so a pair
    // kept for one application alone would otherwise read as a failed save.
    const QList<DictionaryEntry>& known = session->dictionaryEntries();
    // Trims and compares as saveLearnedCorrections does; the two must agree, or a skipped
    // duplicate would be taken for a failed save. With one known and one new pair this is false,
    // the save stores the new one and returns 1.
    const bool allKnown = std::all_of(confident.begin(), confident.end(), [&](const DictionaryLearningCandidate& c) {
        return holdsPair(known, UnicodeText::trimmed(c.phrase), UnicodeText::trimmed(c.replacement));
    });
    // Repeating the practice with pairs already learned counts as success, although nothing is
    // written.
    if (allKnown)
        co_return PracticeLearningOutcome::learned();
    // From here at least one pair is new, so saving none means a save failed.
    const QString saveFailed = text(QT_TRANSLATE_NOOP("Localizable", "词典保存失败，请重试。"));
    // The whole decision is passed on, since the saving function applies the same threshold again.
    QCoro::Task<qint64> saving = saveLearnedCorrections(session, *decision, practiceApplicationName());
    const qint64 saved = co_await std::move(saving);
    if (saved < 1)
        co_return PracticeLearningOutcome::failed(saveFailed);
    co_return PracticeLearningOutcome::learned();
}

// ---- The learning toast

void AppSession::showDictionaryLearningToast(const QList<DictionaryEntry>& saved, const QString& applicationName)
{
    // The first entry is read below without a further check, so an empty list has to stop here.
    if (saved.isEmpty())
        return;
    // Stops the earlier toast's countdown before its successor is put in place.
    cancel(m_dictionaryLearningToastTask);
    DictionaryLearningToast toast;
    toast.id = QUuid::createUuid();
    for (const DictionaryEntry& entry : saved)
        toast.entryIDs.append(entry.id);
    // The card shows the first pair and the total, while the identifiers of all entries are kept
    // for the undo. After three saved pairs it shows the first with a count of 3, and undoing
    // deletes all three.
    toast.phrase = saved.constFirst().phrase;
    toast.replacement = saved.constFirst().replacement;
    toast.applicationName = applicationName;
    toast.count = saved.size();
    // Copied out because the toast is moved away on the next line.
    const QUuid id = toast.id;
    setDictionaryLearningToast(std::move(toast));
    updateHUD();
    setDictionaryLearningToastDismissal(id);
}

// Starts the countdown afresh and cancels one still running, so a single countdown is in force for
// the toast.
void AppSession::setDictionaryLearningToastDismissal(const QUuid& toastID)
{
    cancel(m_dictionaryLearningToastTask);
    const SessionTask task = SessionTask::make();
    m_dictionaryLearningToastTask = task;
    dismissLearningToastAfterDelay(QPointer<AppSession>(this), toastID, task);
}

QCoro::Task<> AppSession::dismissLearningToastAfterDelay(QPointer<AppSession> session, QUuid toastID, SessionTask task)
{
    if (!session)
        co_return;
    const std::shared_ptr<SessionClock> clock = session->m_clock;
    co_await sleepIgnoringFailure(*clock, dictionaryLearningToastDuration, task.token);
    // The sleep also returns when it is cancelled, so the token has to be checked before the toast
    // is taken down.
    if (!session || task.token.isCancelled())
        co_return;
    // A newer toast, or none, is left alone.
    const std::optional<DictionaryLearningToast>& shown = session->dictionaryLearningToast();
    if (!shown || shown->id != toastID)
        co_return;
    session->setDictionaryLearningToast(std::nullopt);
    session->updateHUD();
}

void AppSession::setDictionaryLearningToastHovering(bool hovering)
{
    // The pointer may leave after the toast has been undone or dismissed; without a toast there is
    // nothing to hold or restart.
    if (!m_dictionaryLearningToast)
        return;
    // While the pointer rests on the card no countdown runs, and the toast stays until the pointer
    // leaves or the user undoes it.
    if (hovering)
        cancel(m_dictionaryLearningToastTask);
    else  // always a fresh 3 s: the enter may never have come (the card appeared under the pointer)
        setDictionaryLearningToastDismissal(m_dictionaryLearningToast->id);
}

void AppSession::undoDictionaryLearning()
{
    if (!m_dictionaryLearningToast)
        return;
    cancel(m_dictionaryLearningToastTask);
    // Copied before the toast is cleared, since the deletion needs its identifiers. Clearing it
    // before any entry is deleted means a second undo finds no toast and does nothing.
    DictionaryLearningToast toast = *m_dictionaryLearningToast;
    setDictionaryLearningToast(std::nullopt);
    updateHUD();
    deleteLearnedToastEntries(QPointer<AppSession>(this), std::move(toast));
}

// Deletes the entries one after another. With three entries and a failure at the second, the first
// is already gone and the third is not attempted.
QCoro::Task<> AppSession::deleteLearnedToastEntries(QPointer<AppSession> session, DictionaryLearningToast toast)
{
    if (!session)
        co_return;
    const std::shared_ptr<DictionaryRepository> dictionary = session->m_dependencies.dictionary;
    for (const QUuid& id : toast.entryIDs) {
        std::exception_ptr failure;
        try {
            co_await dictionary->deleteEntry(id);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!session)
            co_return;
        // The rest stays in the dictionary, and the list is not reloaded.
        if (failure) {
            session->setCurrentError(
                errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "撤销词典学习失败"))));
            co_return;
        }
    }
    co_await session->reloadDictionary();
}

// ---- The dictionary's reload

bool AppSession::acceptDictionaryRead(std::optional<QList<DictionaryEntry>> entries, const std::exception_ptr& error)
{
    // Only a successful read replaces the list. After a failed one the entries held so far stay,
    // and the error says why.
    if (entries) {
        setDictionaryEntries(std::move(*entries));
        return true;
    }
    setCurrentError(SovriError::localData(
                        QCoreApplication::translate("Localizable", "词典读取失败：%1").arg(errorDescription(error)))
                        .errorDescription());
    return false;
}

QCoro::Task<> AppSession::reloadDictionary()
{
    const QPointer<AppSession> self(this);
    ServiceOutcome<QList<DictionaryEntry>> read =
        co_await callService(m_dependencies.dictionary, &DictionaryRepository::entries);
    // The session is checked first because acceptDictionaryRead is called on it. After a failed
    // read the suggestions and the statistics are left as they were, in keeping with the unchanged
    // list.
    if (!self || !acceptDictionaryRead(std::move(read.value), read.error))
        co_return;
    // The visible suggestions hide the stored replacements.
    refreshDictionarySuggestions();
    refreshUsageStatistics();
}

}  // namespace sovri
