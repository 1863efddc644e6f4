// The dictionary's changes (save, delete, CSV import, promotion to every application), the learned
// suggestions (accept, ignore, their stored state) and the scan of the history for suggestions.
#include "app/session/AppSession.h"

#include "app/session/ServiceOutcome.h"
#include "core/async/EventStream.h"
#include "core/text/CorrectionHunkExtractor.h"
#include "core/text/DictionaryCSVParser.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace sovri {

namespace {

// "<prefix><description>": the prefix joined to the error's own text, also for a SovriError.
QString prefixed(const char* prefix, const std::exception_ptr& error)
{
    // The lookup happens here at run time, so each caller marks its literal with QT_TRANSLATE_NOOP
    // under the same "Localizable" context; an unmarked prefix would not be extracted for
    // translation.
    return QCoreApplication::translate("Localizable", prefix) + errorDescription(error);
}

// What a repository call threw, if anything (QCoro's task cannot carry an exception_ptr itself).
struct CallFailure {
    // Null when the call succeeded.
    std::exception_ptr error;
};

// Turns a throw into a value, so that callers can first test whether the session still exists and
// then look at the error. The task is taken by value and lives in this coroutine's frame until it
// has finished.
QCoro::Task<CallFailure> failureOf(QCoro::Task<> call)
{
    CallFailure failure;
    try {
        co_await std::move(call);
    } catch (...) {
        failure.error = std::current_exception();
    }
    co_return failure;
}

// Absent in every mode but remote, so a local scan's requests carry no provider configuration.
std::optional<RemoteProviderConfiguration> scanRemoteProvider(const UserPreferences& preferences)
{
    if (preferences.intelligenceMode() != IntelligenceMode::remote)
        return std::nullopt;
    return trimmedRemoteProviderConfiguration(preferences.remoteProvider);
}

// One history entry under examination, and one classification of one of its hunks.
struct ScanEntry {
    HistoryEntry entry;
    // Hunks still without an answer; the entry is settled when this reaches 0.
    qsizetype pendingHunks = 0;
    // One failed hunk is enough: the entry then stays out of the scanned identifiers, and the next
    // scan examines all of it again.
    bool failed = false;
    // Held back until the last hunk has answered. Merging them earlier would leave suggestions
    // from an entry that later fails, and its next examination would merge them again.
    QList<DictionaryLearningCandidate> candidates;
};

struct ScanJob {
    // Position in ScanPlan::entries, shared by all jobs cut from the same entry.
    qsizetype entryIndex = 0;
    DictionaryLearningRequest request;
};

struct ScanResult {
    qsizetype entryIndex = 0;
    std::optional<QList<DictionaryLearningCandidate>> candidates;  // absent: the call failed
};

struct ScanPlan {
    QList<ScanEntry> entries;
    QList<ScanJob> jobs;
    QList<QUuid> withoutHunks;  // examined, nothing to learn
};

// Off the user-interface thread: the diff of every entry still to examine.
ScanPlan planScan(const QList<HistoryEntry>& history, const QSet<QUuid>& scanned, IntelligenceMode mode,
                  const std::optional<RemoteProviderConfiguration>& remoteProvider)
{
    // An entry with three hunks gives one ScanEntry with pendingHunks 3 and three jobs carrying
    // the same index.
    ScanPlan plan;
    for (const HistoryEntry& entry : history) {
        // Entries that were not enhanced, or that lack one of the two texts, have no before and
        // after to compare. They are passed over without being marked as scanned.
        if (entry.mode != CaptureMode::dictation || !entry.wasEnhanced || entry.rawText.isEmpty()
            || entry.finalText.isEmpty() || scanned.contains(entry.id))
            continue;
        const QList<CorrectionHunk> hunks = CorrectionHunkExtractor::hunks(entry.rawText, entry.finalText);
        // Reported separately because no job will ever settle such an entry; the caller marks it
        // as scanned so that it is not compared again.
        if (hunks.isEmpty()) {
            plan.withoutHunks.append(entry.id);
            continue;
        }
        // Read before the append, so it is the position the new entry is about to take.
        const qsizetype index = plan.entries.size();
        plan.entries.append(ScanEntry{entry, hunks.size(), false, {}});
        for (const CorrectionHunk& hunk : hunks)
            plan.jobs.append(ScanJob{index, DictionaryLearningRequest(mode, remoteProvider, hunk.original, hunk.corrected,
                                                                      hunk.contextBefore, hunk.contextAfter,
                                                                      entry.applicationName, entry.bundleIdentifier)});
    }
    return plan;
}

// One classification; never throws. Its result goes into the scan's channel.
QCoro::Task<> classifyScanJob(std::shared_ptr<IntelligenceProcessing> intelligence, ScanJob job,
                              CancellationToken token, EventStreamProducer<ScanResult> results)
{
    // Starts as a failure; an answer with an empty candidate list is a success with nothing to
    // learn and still counts towards settling the entry.
    ScanResult result{job.entryIndex, std::nullopt};
    try {
        QCoro::Task<DictionaryLearningDecision> classifying = intelligence->classifyCorrection(job.request, token);
        const DictionaryLearningDecision decision = co_await std::move(classifying);
        result.candidates = decision.candidates();
    } catch (...) {
        result.candidates.reset();
    }
    // Reached after success and failure alike: the scan waits for one result per started job, and
    // a missing one would leave it waiting.
    results.push(std::move(result));
}

}  // namespace

// ---- Saving, deleting, importing

QCoro::Task<bool> AppSession::saveDictionaryEntry(DictionaryEntry entry)
{
    // The session can be destroyed while the coroutine is suspended, so this guard is tested after
    // the wait and before any member is touched.
    const QPointer<AppSession> self(this);
    const std::exception_ptr failure = (co_await failureOf(m_dependencies.dictionary->save(std::move(entry)))).error;
    if (!self)
        co_return false;
    if (failure) {
        setCurrentError(prefixed(QT_TRANSLATE_NOOP("Localizable", "词典保存失败："), failure));
        co_return false;
    }
    // The list in memory changes through this reload, not through the save itself. Nothing of the
    // session is used afterwards, so no further test is needed here.
    co_await reloadDictionary();
    co_return true;
}

void AppSession::deleteDictionaryEntry(const DictionaryEntry& entry)
{
    // The task is not awaited; it runs on by itself. The entry is copied into the coroutine's
    // parameters, because the caller's reference need not outlive the first suspension.
    runDictionaryDeletion(QPointer<AppSession>(this), entry);
}

QCoro::Task<> AppSession::runDictionaryDeletion(QPointer<AppSession> session, DictionaryEntry entry)
{
    if (!session)
        co_return;
    // Only the entry's identifier is passed on; the reload below happens after the repository has
    // reported success.
    const std::exception_ptr failure = (co_await failureOf(session->m_dependencies.dictionary->deleteEntry(entry.id))).error;
    if (!session)
        co_return;
    if (failure) {
        session->setCurrentError(prefixed(QT_TRANSLATE_NOOP("Localizable", "词条删除失败："), failure));
        co_return;
    }
    co_await session->reloadDictionary();
}

QCoro::Task<bool> AppSession::importDictionaryCSV(QString text)
{
    const QPointer<AppSession> self(this);
    // Carries a parse error back from the worker as a value, so that it joins a failed store in
    // the single error path below.
    struct Parsed {
        QList<DictionaryEntry> entries;
        std::exception_ptr failure;
    };
    // A 2 MB file is some 65,000 lines: too long a parse for the user-interface thread.
    QFuture<Parsed> parsing = QtConcurrent::run([text = std::move(text)] {
        Parsed parsed;
        try {
            parsed.entries = DictionaryCSVParser::parse(text);
        } catch (...) {
            parsed.failure = std::current_exception();
        }
        return parsed;
    });
    Parsed parsed = co_await parsing;
    std::exception_ptr failure = parsed.failure;
    if (!self)
        co_return false;
    // A text that does not parse never reaches the repository, so the stored dictionary stays as
    // it was.
    if (!failure)
        failure = (co_await failureOf(m_dependencies.dictionary->importEntries(std::move(parsed.entries)))).error;
    if (!self)
        co_return false;
    if (failure) {
        setCurrentError(prefixed(QT_TRANSLATE_NOOP("Localizable", "词典导入失败："), failure));
        co_return false;
    }
    co_await reloadDictionary();
    co_return true;
}

// Searches the loaded list, not the repository, and returns a copy that stays valid when a reload
// replaces the list.
std::optional<DictionaryEntry> AppSession::dictionaryEntry(const QUuid& id) const
{
    for (const DictionaryEntry& entry : dictionaryEntries())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

// Edits the stored entry or builds a new one, starts the save and returns a request number. The
// outcome comes through dictionaryEntrySaveFinished with that same number, which lets the view
// match answers to requests.
qint64 AppSession::saveDictionaryEntryFromView(const QVariantMap& map)
{
    const qint64 id = nextViewRequestID();
    // Missing or malformed text gives a null identifier, which means a new entry.
    const QUuid entryID(map.value(QStringLiteral("entryID")).toString());
    DictionaryEntry entry;
    // Starting from the stored entry keeps the fields the view does not send, such as createdAt
    // and useCount. An identifier no longer in the list also leads to a new entry, under a fresh
    // identifier.
    if (const std::optional<DictionaryEntry> stored = entryID.isNull() ? std::nullopt : dictionaryEntry(entryID)) {
        entry = *stored;
    } else {
        entry.id = QUuid::createUuid();
        entry.createdAt = m_clock->now();
        entry.updatedAt = entry.createdAt;
    }
    entry.phrase = map.value(QStringLiteral("phrase")).toString();
    entry.replacement = map.value(QStringLiteral("replacement")).toString();
    // An unknown name leaves the source as it was.
    if (const auto source = json::caseNamed<DictionaryEntrySource>(map.value(QStringLiteral("source")).toString()))
        entry.source = *source;
    // Empty text stands for every application and is stored as an absent scope, which is what the
    // promotion below tests for.
    const QString scope = map.value(QStringLiteral("applicationBundleIdentifier")).toString();
    entry.applicationBundleIdentifier = scope.isEmpty() ? std::nullopt : std::optional<QString>(scope);
    const QPointer<AppSession> self(this);
    // Everything is passed as a parameter and nothing captured: parameters are kept in the
    // coroutine's frame, while captures would vanish with the temporary lambda at the end of this
    // statement.
    [](QPointer<AppSession> session, DictionaryEntry value, qint64 request) -> QCoro::Task<> {
        const bool ok = co_await session->saveDictionaryEntry(std::move(value));
        if (session)
            emit session->dictionaryEntrySaveFinished(request, ok);
    }(self, std::move(entry), id);
    return id;
}

void AppSession::deleteDictionaryEntries(const QStringList& entryIDs)
{
    // Identifiers not in the loaded list are skipped. The deletions are not awaited, so they may
    // overlap, and each one that succeeds reloads the dictionary.
    for (const QString& text : entryIDs)
        if (const std::optional<DictionaryEntry> entry = dictionaryEntry(QUuid(text)))
            deleteDictionaryEntry(*entry);
}

void AppSession::promoteDictionaryEntriesToGlobal(const QStringList& entryIDs)
{
    // Copies are collected before the first save, because each successful save reloads the list
    // being walked here.
    QList<DictionaryEntry> scoped;
    const QSet<QString> wanted(entryIDs.begin(), entryIDs.end());
    // Entries that already apply everywhere are left out. The comparison is on text, so the
    // identifiers must be written the way qmlUuidText writes them.
    for (const DictionaryEntry& entry : dictionaryEntries())
        if (entry.applicationBundleIdentifier && wanted.contains(qmlUuidText(entry.id)))
            scoped.append(entry);
    if (!scoped.isEmpty())
        runDictionaryPromotion(QPointer<AppSession>(this), std::move(scoped));
}

QCoro::Task<> AppSession::runDictionaryPromotion(QPointer<AppSession> session, QList<DictionaryEntry> entries)
{
    // One save at a time, each awaited with its reload. The loop variable is a copy because its
    // scope is cleared and it is then moved away.
    for (DictionaryEntry entry : entries) {
        if (!session)
            co_return;
        // Everything else as it is, updatedAt included; a failure does not stop the others.
        entry.applicationBundleIdentifier.reset();
        // The result is not needed: a failed save has already set the current error.
        co_await session->saveDictionaryEntry(std::move(entry));
    }
}

// ---- Accepting and ignoring suggestions

void AppSession::acceptDictionarySuggestion(const DictionarySuggestion& suggestion)
{
    // "加入" twice before the reload would store the pair twice.
    if (m_acceptingSuggestionKeys.contains(suggestion.id()))
        return;
    // Inserted before the coroutine is called, since it starts running at once. The coroutine
    // takes the key out again after a failure or after the reload.
    m_acceptingSuggestionKeys.insert(suggestion.id());
    runDictionarySuggestionAccept(QPointer<AppSession>(this), suggestion);
}

QCoro::Task<> AppSession::runDictionarySuggestionAccept(QPointer<AppSession> session, DictionarySuggestion suggestion)
{
    if (!session)
        co_return;
    const QString suggestionKey = suggestion.id();
    const QDateTime now = session->m_clock->now();
    DictionaryEntry entry{.id = QUuid::createUuid(),
                          .phrase = suggestion.phrase,
                          .replacement = suggestion.replacement,
                          .source = DictionaryEntrySource::learned,
                          .applicationBundleIdentifier = std::nullopt,
                          .createdAt = now,
                          .updatedAt = now,
                          .useCount = 0};
    const std::exception_ptr failure = (co_await failureOf(session->m_dependencies.dictionary->save(std::move(entry)))).error;
    if (!session)
        co_return;
    if (failure) {
        // Released at once so that the suggestion, which is still in the state, can be accepted
        // again.
        session->m_acceptingSuggestionKeys.remove(suggestionKey);
        session->setCurrentError(prefixed(QT_TRANSLATE_NOOP("Localizable", "词典保存失败："), failure));
        co_return;
    }
    // Done after the entry is stored; in the opposite order a failed save would lose the
    // suggestion.
    session->modifyDictionarySuggestionState([&](DictionarySuggestionState& state) { state.remove(suggestion); });
    co_await session->saveDictionarySuggestionState();
    if (!session)
        co_return;
    // The key is held until this returns, so a second request during the reload is still turned
    // away.
    co_await session->reloadDictionary();
    if (session)
        session->m_acceptingSuggestionKeys.remove(suggestionKey);
}

// The suggestion is ignored in memory and the visible list refreshed at once; the write follows on
// its own, and its failure does not bring the suggestion back.
void AppSession::ignoreDictionarySuggestion(const DictionarySuggestion& suggestion)
{
    modifyDictionarySuggestionState([&](DictionarySuggestionState& state) { state.ignore(suggestion); });
    refreshDictionarySuggestions();
    [](QPointer<AppSession> session) -> QCoro::Task<> {
        if (session)
            co_await session->saveDictionarySuggestionState();
    }(QPointer<AppSession>(this));
}

void AppSession::acceptDictionarySuggestion(const QString& suggestionKey)
{
    for (const DictionarySuggestion& suggestion : dictionarySuggestions())
        if (suggestion.id() == suggestionKey) {
            // Passes a copy, so that the accept does not depend on an element of the list being
            // walked.
            acceptDictionarySuggestion(DictionarySuggestion(suggestion));
            return;
        }
}

void AppSession::ignoreDictionarySuggestion(const QString& suggestionKey)
{
    for (const DictionarySuggestion& suggestion : dictionarySuggestions())
        if (suggestion.id() == suggestionKey) {
            // The copy matters here because ignoring refreshes the suggestions while the argument
            // is still in use; the return ends the walk before the list is touched again.
            ignoreDictionarySuggestion(DictionarySuggestion(suggestion));
            return;
        }
}

// A failed write is reported through the current error alone, so callers carry on the same way in
// both cases.
QCoro::Task<> AppSession::saveDictionarySuggestionState()
{
    const QPointer<AppSession> self(this);
    const std::exception_ptr failure =
        (co_await failureOf(m_dependencies.dictionarySuggestions->save(m_dictionarySuggestionState))).error;
    // The state in memory keeps its changes; the next save writes them.
    if (self && failure)
        setCurrentError(errorMessage(failure, QCoreApplication::translate("Localizable", "词典建议保存失败")));
}

// ---- The history scan

void AppSession::startDictionarySuggestionScan()
{
    // A stored handle means a scan is still running or draining, so a second one is refused.
    if (!isAIProcessingAvailable() || m_dictionarySuggestionScanTask)
        return;
    // Mode and provider are read once, so a change of preferences during the scan does not mix
    // settings between its requests.
    const IntelligenceMode mode = m_preferences.intelligenceMode();
    std::optional<RemoteProviderConfiguration> remoteProvider = scanRemoteProvider(m_preferences);
    // The total is unknown until the history has been compared; 0 of 0 already shows that a scan
    // is under way.
    setDictionarySuggestionScan(DictionarySuggestionScanProgress{0, 0});
    const SessionTask task = SessionTask::make();
    // Stored before the coroutine starts, because its finish step compares this handle with its
    // own.
    m_dictionarySuggestionScanTask = task;
    runDictionarySuggestionScan(QPointer<AppSession>(this), mode, std::move(remoteProvider), task);
}

void AppSession::stopDictionarySuggestionScan()
{
    // Only asks the scan to stop. The handle stays until the running classifications have answered
    // and the state is saved, so a new scan cannot start before then.
    if (m_dictionarySuggestionScanTask)
        m_dictionarySuggestionScanTask->cancel();
}

// Reads the history, plans the hunks on a worker thread, classifies them a few at a time, settles
// each entry when its last hunk answers, and saves the state once at the end.
QCoro::Task<> AppSession::runDictionarySuggestionScan(QPointer<AppSession> session, IntelligenceMode mode,
                                                      std::optional<RemoteProviderConfiguration> remoteProvider,
                                                      SessionTask task)
{
    if (!session)
        co_return;
    // Clears the progress and the handle however the scan ends, unless a newer scan owns them.
    const auto finish = [&session, &task] {
        if (session && session->m_dictionarySuggestionScanTask == task) {
            session->m_dictionarySuggestionScanTask.reset();
            session->setDictionarySuggestionScan(std::nullopt);
        }
    };
    ServiceOutcome<QList<HistoryEntry>> read =
        co_await callService(session->m_dependencies.history, &HistoryRepository::entries);
    if (!session)
        co_return;
    if (!read.value) {
        session->setCurrentError(errorMessage(read.error, QCoreApplication::translate("Localizable", "历史读取失败")));
        finish();
        co_return;
    }
    // A copy, so the worker thread does not share the session's state.
    const QSet<QUuid> scanned = session->m_dictionarySuggestionState.scannedEntryIDs;
    QFuture<ScanPlan> planning = QtConcurrent::run(
        [history = std::move(*read.value), scanned, mode, remoteProvider] {
            return planScan(history, scanned, mode, remoteProvider);
        });
    ScanPlan plan = co_await planning;
    if (!session)
        co_return;
    // Changed in memory here and written by the save at the end of the scan.
    if (!plan.withoutHunks.isEmpty())
        session->modifyDictionarySuggestionState([&](DictionarySuggestionState& state) {
            for (const QUuid& id : plan.withoutHunks)
                state.scannedEntryIDs.insert(id);
        });
    // Progress counts hunks, not entries: two entries with three and one hunks give a total of 4.
    const qint64 total = plan.jobs.size();
    qint64 processed = 0;
    session->setDictionarySuggestionScan(DictionarySuggestionScanProgress{0, total});

    // Unbounded, so no result is dropped; the loop below relies on one arriving for each job it
    // started.
    auto [results, producer] = EventStream<ScanResult>::make(EventStreamBuffering::unbounded());
    const std::shared_ptr<IntelligenceProcessing> intelligence = session->m_dependencies.intelligence;
    qsizetype next = 0;
    qsizetype running = 0;
    // Tops up the running jobs to the allowed width. With a width of 2 and three jobs, two start
    // at first and the third after one result. Once the task is cancelled, nothing more starts.
    const auto startNext = [&] {
        while (running < dictionarySuggestionScanWidth && next < plan.jobs.size() && !task.token.isCancelled()) {
            classifyScanJob(intelligence, plan.jobs.at(next), task.token, producer);
            ++next;
            ++running;
        }
    };
    startNext();
    // After a cancellation this still collects the jobs already started, so an entry whose hunks
    // have all answered is kept.
    while (running > 0) {
        std::optional<ScanResult> result;
        try {
            // Deliberately not the scan's own token, which would end the wait before the running
            // jobs had been collected.
            QCoro::Task<std::optional<ScanResult>> waiting = results.next(CancellationToken::none());
            result = co_await std::move(waiting);
        } catch (...) {
            result.reset();
        }
        if (!result)
            break;
        --running;
        if (!session)
            co_return;
        // Failed classifications count too, so the progress reaches its total unless the scan is
        // stopped.
        ++processed;
        session->setDictionarySuggestionScan(DictionarySuggestionScanProgress{processed, total});
        ScanEntry& entry = plan.entries[result->entryIndex];
        if (result->candidates)
            entry.candidates.append(*result->candidates);
        else
            entry.failed = true;
        // With two hunks, the first answer brings this to 1 and the second to 0. If a cancellation
        // left a hunk unstarted, 0 is not reached and the entry remains for the next scan.
        if (--entry.pendingHunks == 0 && !entry.failed) {
            session->modifyDictionarySuggestionState([&](DictionarySuggestionState& state) {
                // A confidence equal to the threshold is accepted. The entry counts as scanned
                // even when no candidate passes.
                for (const DictionaryLearningCandidate& candidate : entry.candidates)
                    if (candidate.confidence >= dictionaryLearningThreshold)
                        state.merge(candidate, entry.entry.createdAt, entry.entry.applicationName);
                state.scannedEntryIDs.insert(entry.entry.id);
            });
            session->refreshDictionarySuggestions();
        }
        startNext();
    }
    if (!session)
        co_return;
    session->refreshDictionarySuggestions();
    // Finishing comes after the save, so the next scan cannot begin while this state is still
    // being written.
    co_await session->saveDictionarySuggestionState();
    finish();
}

}  // namespace sovri
