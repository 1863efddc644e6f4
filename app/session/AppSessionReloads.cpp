// Reloads of the stored data, the history retention and the recordings folder.
#include "app/session/AppSession.h"

#include "app/session/ServiceOutcome.h"

#include "core/async/SerialExecutor.h"

#include "core/model/BareFileName.h"
#include "core/model/SovriError.h"
#include "core/model/preferences/HistoryRetention.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <numeric>
#include <vector>

namespace sovri {

namespace {

// Fixed lengths, not calendar ones: a week is 7 × 86400 = 604800 seconds and a month 30 × 86400 =
// 2592000.
qint64 retentionWindowSeconds(HistoryRetention retention)
{
    switch (retention) {
    case HistoryRetention::oneDay:
        return 86400;
    case HistoryRetention::oneWeek:
        return 604800;
    case HistoryRetention::oneMonth:
        return 2592000;
    case HistoryRetention::forever:
    case HistoryRetention::never:
        break;
    }
    // A negative window means that no age limit applies, and applyHistoryRetention then returns
    // before it reads anything.
    return -1;
}

QString historyIndexUnreadable(const std::exception_ptr& error)
{
    return SovriError::localData(
               QCoreApplication::translate("Localizable", "历史索引读取失败，录音目录保持不变：%1").arg(errorDescription(error)))
        .errorDescription();
}

// The first `count` entries of a stable newest-first sort, without sorting (or copying) the whole
// history: entries of equal time keep their stored order.
QList<HistoryEntry> newestEntries(const QList<HistoryEntry>& entries, qsizetype count)
{
    // Positions are sorted instead of entries, so only the chosen ones are copied at the end.
    std::vector<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), 0);
    const auto newer = [&](qsizetype a, qsizetype b) {
        const qint64 ta = entries[a].createdAt.toMSecsSinceEpoch();
        const qint64 tb = entries[b].createdAt.toMSecsSinceEpoch();
        // The position decides between equal times, because std::partial_sort is not stable by
        // itself. Times 5, 9, 9, 2 with a count of 2 give positions 1 and 2.
        return ta != tb ? ta > tb : a < b;
    };
    // Limited to what exists: six asked of four entries gives four.
    const auto end = order.begin() + std::min<qsizetype>(count, entries.size());
    std::partial_sort(order.begin(), end, order.end(), newer);
    QList<HistoryEntry> newest;
    newest.reserve(end - order.begin());
    for (auto i = order.begin(); i != end; ++i)
        newest.append(entries[*i]);
    return newest;
}

}  // namespace

// Returns the entries it read if none had expired, so the caller need not read them again. An
// empty result means that the caller has no usable list and must read the history itself if it
// needs one.
QCoro::Task<std::optional<QList<HistoryEntry>>> AppSession::applyHistoryRetention(HistoryRetention retention, QDateTime now)
{
    const qint64 window = retentionWindowSeconds(retention);
    if (window < 0)
        co_return std::nullopt;
    const QPointer<AppSession> self(this);
    const std::shared_ptr<HistoryRepository> history = m_dependencies.history;
    QList<HistoryEntry> entries = co_await history->entries();
    if (!self)
        co_return std::nullopt;
    QStringList expiredRecordings;
    bool anyExpired = false;
    for (const HistoryEntry& entry : entries) {
        // Milliseconds, so that an entry a fraction of a second past the window counts as expired.
        if (entry.createdAt.msecsTo(now) > window * 1000) {
            anyExpired = true;
            if (entry.audioRelativePath)
                expiredRecordings.append(*entry.audioRelativePath);
        }
    }
    // Leaves without a write when nothing has expired.
    if (!anyExpired)
        co_return entries;
    // Recordings first: when one cannot be deleted every entry stays, so none loses its recording
    // while it is still listed.
    co_await deleteRecordings(expiredRecordings);
    if (!self)
        co_return std::nullopt;
    // Reached only if the deletions above did not throw, since their exception leaves this
    // coroutine before the entries are touched.
    co_await history->applyRetention(retention, now);
    // The list read above still holds the removed entries, so it is not handed back.
    co_return std::nullopt;
}

QCoro::Task<> AppSession::reloadData(std::optional<QList<HistoryEntry>> history)
{
    const QPointer<AppSession> self(this);
    // Both run beside the history reload; they touch no session state until awaited below.
    QCoro::Task<ServiceOutcome<QList<DictionaryEntry>>> dictionaryRead =
        callService(m_dependencies.dictionary, &DictionaryRepository::entries);
    QCoro::Task<ServiceOutcome<LocalModelStatus>> modelStatusRead =
        callService(m_dependencies.intelligence, &IntelligenceProcessing::modelStatus);

    co_await reloadHistoryUsage(std::move(history));
    if (!self)
        co_return;

    // The read was started above, so this waits only for whatever is left of it.
    ServiceOutcome<QList<DictionaryEntry>> dictionary = co_await dictionaryRead;
    if (!self)
        co_return;
    acceptDictionaryRead(std::move(dictionary.value), dictionary.error);

    // Comes after the dictionary has been accepted, because the suggestions are filtered against
    // the stored entries.
    co_await reloadDictionarySuggestions();
    if (!self)
        co_return;
    // Needed even if the history reload gave way to a newer one or failed, as the day and the
    // recent entries also depend on the clock.
    refreshUsageStatistics();

    ServiceOutcome<LocalModelStatus> status = co_await modelStatusRead;
    if (!self)
        co_return;
    if (status.value)  // the contract never fails
        setModelStatus(std::move(*status.value));
}

// Reads the history unless it is given, counts it on a worker, publishes entries and tally
// together, then reloads the visible page. The newest call wins: each takes a fresh generation,
// and an older one that wakes later returns without publishing.
QCoro::Task<> AppSession::reloadHistoryUsage(std::optional<QList<HistoryEntry>> history)
{
    const QPointer<AppSession> self(this);
    const QUuid generation = QUuid::createUuid();
    m_historyUsageGeneration = generation;
    // Until the figures are published, a capture's entry makes a full reload (which sees it).
    m_historyUsageReading = true;
    if (!history) {
        ServiceOutcome<QList<HistoryEntry>> read =
            co_await callService(m_dependencies.history, &HistoryRepository::entries);
        // A reload that started meanwhile owns the figures: this one publishes nothing, not even
        // its failure.
        if (!self || self->m_historyUsageGeneration != generation)
            co_return;
        if (!read.value) {
            // Lowered on failure too. Left up, it would make every later capture start a full
            // reload.
            m_historyUsageReading = false;
            setCurrentError(historyIndexUnreadable(read.error));
            co_return;
        }
        history = std::move(read.value);
    }
    // Counting the words of every entry takes a while on a long history: off this thread.
    if (!m_usageWorker)
        m_usageWorker = std::make_shared<SerialExecutor>(QStringLiteral("usage figures"));
    const std::shared_ptr<SerialExecutor> worker = m_usageWorker;
    // The job carries its own copies of the list and the zone, so it does not reach into the
    // session from the other thread.
    auto job = [entries = *history, zone = m_clock->timeZone()] { return UsageTally::of(entries, zone); };
    QCoro::Task<UsageTally> counting = worker->run(std::move(job));
    UsageTally tally = co_await std::move(counting);
    // The count is another wait, so a newer reload may have started since the last check. That one
    // then also lowers the flag.
    if (!self || self->m_historyUsageGeneration != generation)
        co_return;
    m_historyUsageReading = false;
    // Both are set from the same list. The later updates after a capture add to and subtract from
    // this tally and rely on the match.
    setHistoryUsageEntries(std::move(*history), std::move(tally));
    refreshUsageStatistics();
    co_await reloadHistory();
}

// Adjusts the published figures for one capture instead of counting the whole history again. Each
// change to the entry list is paired with the same change to the tally.
QCoro::Task<> AppSession::reloadHistoryUsageAfterCapture(std::optional<HistoryEntry> saved, HistoryRetention retention,
                                                         bool purged, QDateTime now)
{
    // The published list is about to be replaced, so changing it now would be lost. A new full
    // reload takes over instead.
    if (m_historyUsageReading) {
        co_await reloadHistoryUsage();
        co_return;
    }
    bool changed = false;
    if (purged) {
        const auto expired = [&](const HistoryEntry& entry) { return !retains(retention, entry.createdAt, now); };
        for (const HistoryEntry& entry : std::as_const(m_historyUsageEntries)) {
            // Subtracted while the entries are still in the list, since the removal below destroys
            // them.
            if (expired(entry))
                m_usageTally.remove(entry);
        }
        changed = m_historyUsageEntries.removeIf(expired) > 0;
    }
    if (saved) {
        // Matched by ID: an unknown entry is added, an identical one is left alone and a changed
        // one is replaced, so saving the same entry twice does not count it twice.
        const auto stored = std::find_if(m_historyUsageEntries.begin(), m_historyUsageEntries.end(),
                                         [&](const HistoryEntry& entry) { return entry.id == saved->id; });
        if (stored == m_historyUsageEntries.end()) {
            m_usageTally.add(*saved);
            m_historyUsageEntries.append(*saved);
            changed = true;
        } else if (*stored != *saved) {
            // The old version must leave the tally before it is overwritten, or its figures could
            // no longer be subtracted.
            m_usageTally.remove(*stored);
            m_usageTally.add(*saved);
            *stored = *saved;
            changed = true;
        }
    }
    // Without a change there is no signal, and the visible page is not loaded again.
    if (!changed)
        co_return;
    // The list was edited in place, so its signal is sent by hand.
    emit historyUsageEntriesChanged();
    refreshUsageStatistics();
    co_await reloadHistory();
}

QCoro::Task<> AppSession::reloadDictionarySuggestions()
{
    // A running scan writes the suggestions itself.
    if (m_dictionarySuggestionScanTask)
        co_return;
    const QPointer<AppSession> self(this);
    ServiceOutcome<DictionarySuggestionState> state =
        co_await callService(m_dependencies.dictionarySuggestions, &DictionarySuggestionRepository::load);
    if (!self)
        co_return;
    // After a failed read the previous suggestions stay, and they are still filtered below against
    // the current dictionary.
    if (state.value)
        setDictionarySuggestionState(std::move(*state.value));
    else
        setCurrentError(errorMessage(state.error, QCoreApplication::translate("Localizable", "词典建议读取失败")));
    refreshDictionarySuggestions();
}

void AppSession::refreshUsageStatistics()
{
    const QTimeZone zone = m_clock->timeZone();
    // The tally belongs to one time zone. If the zone has changed since, it is counted anew from
    // the entries held in memory.
    if (m_usageTally.zone() != zone)
        m_usageTally = UsageTally::of(m_historyUsageEntries, zone);
    setUsageStatistics(m_usageTally.statistics(m_clock->now()));
    const QDateTime now = m_clock->now().toTimeZone(zone);
    // Midnight at the start of the current day in that zone: 14:30 becomes 00:00 of the same day.
    setUsageStatisticsDay(QDateTime(now.date(), QTime(0, 0), zone));
    setRecentHistoryEntries(newestEntries(m_historyUsageEntries, 6));
}

// Deletes recordings that no entry names. It gives up at each point where the list of names may be
// incomplete: an unreadable history or a capture in progress.
QCoro::Task<> AppSession::cleanUpOrphanRecordings()
{
    AppSessionAudioFileStore* const store = m_audioFileStore.get();
    if (!store)
        co_return;
    // Files that appear from here on may belong to a capture that no entry names yet.
    const QDateTime began = AppSessionAudioFileStore::fileClockNow();
    const QPointer<AppSession> self(this);
    ServiceOutcome<QList<HistoryEntry>> read = co_await callService(m_dependencies.history, &HistoryRepository::entries);
    if (!self)
        co_return;
    // Without the entries every file would look orphaned, so nothing is deleted.
    if (!read.value) {
        setCurrentError(historyIndexUnreadable(read.error));
        co_return;
    }
    // A capture records into the folder while it runs, and its entry comes only at its end.
    if (isCaptureInProgress())
        co_return;
    // The names to spare. Entries without a recording add nothing.
    QSet<QString> keeping;
    for (const HistoryEntry& entry : *read.value) {
        if (entry.audioRelativePath)
            keeping.insert(*entry.audioRelativePath);
    }
    std::exception_ptr failure;
    try {
        // The start time goes along with the names, so the store can tell files that appeared
        // after the check began.
        co_await store->removeOrphanedRecordings(std::move(keeping), began);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && failure)
        setCurrentError(errorMessage(failure, QCoreApplication::translate("Localizable", "本地数据处理失败")));
}

// Gives no path if the application paths or the name are missing, or if the name is not a bare
// file name, since it is joined to the audio folder as it stands.
std::optional<QString> AppSession::recordingURL(const std::optional<QString>& relativePath) const
{
    if (!m_dependencies.applicationPaths || !relativePath || !isBareFileName(*relativePath))
        return std::nullopt;
    return QDir(m_dependencies.applicationPaths->audioDirectory()).filePath(*relativePath);
}

// Deletes one file after another. A failure is passed on to the caller and leaves the remaining
// files, which applyHistoryRetention relies on to keep its entries.
QCoro::Task<> AppSession::deleteRecordings(QStringList relativePaths)
{
    AppSessionAudioFileStore* const store = m_audioFileStore.get();
    if (!store)
        co_return;
    const QPointer<AppSession> self(this);
    for (const QString& path : relativePaths) {
        co_await store->deleteRecording(path);
        // The session owns the store, so the raw pointer must not be used for the next file once
        // the session is gone.
        if (!self)
            co_return;
    }
}

// Loads the first page anew and replaces the visible list. If several loads overlap, only the one
// started last publishes.
QCoro::Task<> AppSession::reloadHistory()
{
    const QPointer<AppSession> self(this);
    const QUuid generation = QUuid::createUuid();
    m_historyPageGeneration = generation;
    setLoadingHistoryPage(true);
    // Search and filter are fixed before the read. The values stored as loaded below then describe
    // this page, even if the user has typed on meanwhile.
    const QString search = UnicodeText::trimmed(m_historySearch);
    const std::optional<CaptureMode> mode = m_historyModeFilter;
    ServiceOutcome<HistoryPage> read = co_await callService(m_dependencies.history, &HistoryRepository::page,
                                                            HistoryPageRequest(0, int(historyPageSize), search, mode));
    // A later load owns the list and the loading flag.
    if (!self || self->m_historyPageGeneration != generation)
        co_return;
    // A failed read empties the list and marks no page as loaded, so old entries do not remain
    // under a new search.
    if (!read.value) {
        setHistoryEntries({});
        setHistoryTotalCount(0);
        setHistoryHasMore(false);
        setHasLoadedHistoryPage(false);
        setLoadingHistoryPage(false);
        setCurrentError(historyIndexUnreadable(read.error));
        co_return;
    }
    const HistoryPage& page = *read.value;
    setHistoryEntries(page.entries());
    setHistoryTotalCount(page.totalCount());
    setHistoryHasMore(page.hasMore());
    setLoadedHistorySearch(search);
    setLoadedHistoryMode(mode);
    setHasLoadedHistoryPage(true);
    incrementHistoryListRevision();
    setLoadingHistoryPage(false);
}

// Works out the visible suggestions from the stored state and the dictionary without changing
// either, so it can be repeated after a change to one of them.
void AppSession::refreshDictionarySuggestions()
{
    QSet<QString> storedReplacements;
    for (const DictionaryEntry& entry : dictionaryEntries())
        storedReplacements.insert(UnicodeText::lowercased(UnicodeText::trimmed(entry.replacement)));
    QList<DictionarySuggestion> visible;
    for (const DictionarySuggestion& suggestion : m_dictionarySuggestionState.suggestions) {
        // Ignored suggestions stay in the state and are only left out of the visible list.
        if (m_dictionarySuggestionState.isIgnored(suggestion.id()))
            continue;
        if (storedReplacements.contains(UnicodeText::lowercased(UnicodeText::trimmed(suggestion.replacement))))
            continue;
        visible.append(suggestion);
    }
    sortDictionarySuggestions(visible);
    setDictionarySuggestions(std::move(visible));
}

}  // namespace sovri
