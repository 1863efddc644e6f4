/*
 * Implements in-memory stores that stand in for the app's repositories. A call is logged first;
 * where the operation has a script, its answer is awaited next, and only then is the stored value
 * read or changed. A scripted error therefore leaves the stored value as it was, and a closed gate
 * holds the change back. Operations without a script finish at once.
 */
#include "tests/support/session/TwinRepositories.h"

namespace sovri {

LoggingHistoryRepository::LoggingHistoryRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingHistoryRepository::~LoggingHistoryRepository() = default;

QCoro::Task<QList<HistoryEntry>> LoggingHistoryRepository::entries()
{
    m_log->record(QStringLiteral("history.entries()"));
    std::optional<QList<HistoryEntry>> answer = co_await entriesScript.answer();
    // A scripted list wins, even an empty one; only nullopt falls back to stored. As stored is
    // read after the wait, changes made while the call was parked are included.
    QList<HistoryEntry> result = answer ? *answer : stored;
    co_return result;
}

QCoro::Task<HistoryPage> LoggingHistoryRepository::page(HistoryPageRequest request)
{
    m_log->record(QStringLiteral("history.page(%1,%2)").arg(request.offset()).arg(request.limit()));
    std::optional<HistoryPage> answer = co_await pageScript.answer();
    // With 25 entries, offset 20 and limit 10, the page holds 5 entries, reports a total of 25 and
    // no further page, since 25 > 30 is false. Offset 0 with the same limit reports more to come.
    HistoryPage result = answer ? *answer
                                : HistoryPage(stored.mid(request.offset(), request.limit()), int(stored.size()),
                                              stored.size() > request.offset() + request.limit());
    co_return result;
}

QCoro::Task<> LoggingHistoryRepository::save(HistoryEntry entry)
{
    m_log->record(QStringLiteral("history.save(%1)").arg(entry.id.toString(QUuid::WithoutBraces)));
    // The log shows the attempt even if this throws, while stored changes only on success.
    co_await saveScript.answer();
    // Replaces the entry of the same id in its place, else comes first (as the file store).
    const auto same = std::find_if(stored.begin(), stored.end(), [&](const HistoryEntry& e) { return e.id == entry.id; });
    if (same != stored.end())
        *same = std::move(entry);
    else
        stored.prepend(std::move(entry));
}

QCoro::Task<> LoggingHistoryRepository::deleteEntry(QUuid id)
{
    m_log->record(QStringLiteral("history.deleteEntry(%1)").arg(id.toString(QUuid::WithoutBraces)));
    co_await deleteScript.answer();
    // An unknown id removes nothing and is not an error.
    stored.removeIf([&](const HistoryEntry& e) { return e.id == id; });
}

QCoro::Task<> LoggingHistoryRepository::deleteAll()
{
    m_log->record(QStringLiteral("history.deleteAll()"));
    co_await deleteAllScript.answer();
    stored.clear();
}

QCoro::Task<> LoggingHistoryRepository::applyRetention(HistoryRetention retention, QDateTime now)
{
    m_log->record(QStringLiteral("history.applyRetention(%1)").arg(json::caseName(retention)));
    // Retention is logged and can be made to fail or wait, but it removes no entries from stored.
    co_await retentionScript.answer();
    Q_UNUSED(now);
}

LoggingDictionaryRepository::LoggingDictionaryRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingDictionaryRepository::~LoggingDictionaryRepository() = default;

QCoro::Task<QList<DictionaryEntry>> LoggingDictionaryRepository::entries()
{
    m_log->record(QStringLiteral("dictionary.entries()"));
    std::optional<QList<DictionaryEntry>> answer = co_await entriesScript.answer();
    QList<DictionaryEntry> result = answer ? *answer : stored;
    co_return result;
}

QCoro::Task<> LoggingDictionaryRepository::save(DictionaryEntry entry)
{
    m_log->record(QStringLiteral("dictionary.save(%1)").arg(entry.phrase));
    co_await saveScript.answer();
    // An entry saved again moves to the end of the list, whereas the history twin keeps its place.
    stored.removeIf([&](const DictionaryEntry& e) { return e.id == entry.id; });
    stored.append(std::move(entry));
}

QCoro::Task<> LoggingDictionaryRepository::deleteEntry(QUuid id)
{
    m_log->record(QStringLiteral("dictionary.deleteEntry(%1)").arg(id.toString(QUuid::WithoutBraces)));
    co_await deleteScript.answer();
    stored.removeIf([&](const DictionaryEntry& e) { return e.id == id; });
}

QCoro::Task<> LoggingDictionaryRepository::importEntries(QList<DictionaryEntry> entries)
{
    m_log->record(QStringLiteral("dictionary.importEntries(%1)").arg(entries.size()));
    // Imported entries are added as they come, without a check for ids already present.
    stored.append(entries);
    co_return;
}

LoggingDictionarySuggestionRepository::LoggingDictionarySuggestionRepository(std::shared_ptr<CallLog> log)
    : m_log(std::move(log))
{
}
LoggingDictionarySuggestionRepository::~LoggingDictionarySuggestionRepository() = default;

QCoro::Task<DictionarySuggestionState> LoggingDictionarySuggestionRepository::load()
{
    m_log->record(QStringLiteral("dictionarySuggestions.load()"));
    std::optional<DictionarySuggestionState> answer = co_await loadScript.answer();
    DictionarySuggestionState result = answer ? *answer : stored;
    co_return result;
}

QCoro::Task<> LoggingDictionarySuggestionRepository::save(DictionarySuggestionState state)
{
    m_log->record(QStringLiteral("dictionarySuggestions.save()"));
    co_await saveScript.answer();
    // The new state replaces the old one whole; nothing is merged.
    stored = std::move(state);
}

LoggingPreferencesRepository::LoggingPreferencesRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingPreferencesRepository::~LoggingPreferencesRepository() = default;

QCoro::Task<UserPreferences> LoggingPreferencesRepository::load()
{
    m_log->record(QStringLiteral("preferences.load()"));
    std::optional<UserPreferences> answer = co_await loadScript.answer();
    // As with the lists, nullopt from the script means the stored preferences.
    UserPreferences result = answer ? *answer : stored;
    co_return result;
}

QCoro::Task<bool> LoggingPreferencesRepository::save(UserPreferences preferences)
{
    m_log->record(QStringLiteral("preferences.save()"));
    // Noted before the script answers, so saved also holds values whose save failed or is still
    // waiting, while stored holds the last one that succeeded.
    saved.append(preferences);
    co_await saveScript.answer();
    stored = std::move(preferences);
    // Read after the wait, so a test may still change the answer while the save is parked.
    co_return keyStored;
}

LoggingAIUsageRepository::LoggingAIUsageRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}
LoggingAIUsageRepository::~LoggingAIUsageRepository() = default;

QCoro::Task<> LoggingAIUsageRepository::append(AIUsageRecord record)
{
    m_log->record(QStringLiteral("aiUsage.append()"));
    // No script stands before this change, so it is visible as soon as the call returns.
    stored.append(std::move(record));
    co_return;
}

QCoro::Task<QList<AIUsageRecord>> LoggingAIUsageRepository::records(QDateTime since)
{
    m_log->record(QStringLiteral("aiUsage.records()"));
    Q_UNUSED(since);
    // The full list is returned whatever the start date; a test that needs older records left out
    // must not store them.
    QList<AIUsageRecord> result = stored;
    co_return result;
}

QCoro::Task<> LoggingAIUsageRepository::deleteAll()
{
    m_log->record(QStringLiteral("aiUsage.deleteAll()"));
    stored.clear();
    co_return;
}

}  // namespace sovri
