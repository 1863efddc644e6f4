#pragma once

#include "tests/support/session/Script.h"

#include "core/contracts/Contracts.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace sovri {

// Call-logging twins of the storage contracts: each records its calls and answers from its
// scripts, which by default hand out (and keep) the twin's own values.

class LoggingHistoryRepository final : public HistoryRepository {
public:
    explicit LoggingHistoryRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    QList<HistoryEntry> stored;
    Script<std::optional<QList<HistoryEntry>>> entriesScript{std::nullopt};  // nullopt: `stored`
    Script<Done> retentionScript;
    Script<std::optional<HistoryPage>> pageScript{std::nullopt};  // nullopt: the first entries of `stored`
    Script<Done> saveScript;
    Script<Done> deleteScript;
    Script<Done> deleteAllScript;

    QCoro::Task<QList<HistoryEntry>> entries() override
    {
        m_log->record(QStringLiteral("history.entries()"));
        std::optional<QList<HistoryEntry>> answer = co_await entriesScript.answer();
        QList<HistoryEntry> result = answer ? *answer : stored;
        co_return result;
    }
    QCoro::Task<HistoryPage> page(HistoryPageRequest request) override
    {
        m_log->record(QStringLiteral("history.page(%1,%2)").arg(request.offset()).arg(request.limit()));
        std::optional<HistoryPage> answer = co_await pageScript.answer();
        HistoryPage result = answer ? *answer
                                    : HistoryPage(stored.mid(request.offset(), request.limit()), int(stored.size()),
                                                  stored.size() > request.offset() + request.limit());
        co_return result;
    }
    QCoro::Task<> save(HistoryEntry entry) override
    {
        m_log->record(QStringLiteral("history.save(%1)").arg(entry.id.toString(QUuid::WithoutBraces)));
        co_await saveScript.answer();
        // Replaces the entry of the same id in its place, else comes first (as the file store).
        const auto same = std::find_if(stored.begin(), stored.end(), [&](const HistoryEntry& e) { return e.id == entry.id; });
        if (same != stored.end())
            *same = std::move(entry);
        else
            stored.prepend(std::move(entry));
    }
    QCoro::Task<> deleteEntry(QUuid id) override
    {
        m_log->record(QStringLiteral("history.deleteEntry(%1)").arg(id.toString(QUuid::WithoutBraces)));
        co_await deleteScript.answer();
        stored.removeIf([&](const HistoryEntry& e) { return e.id == id; });
    }
    QCoro::Task<> deleteAll() override
    {
        m_log->record(QStringLiteral("history.deleteAll()"));
        co_await deleteAllScript.answer();
        stored.clear();
    }
    QCoro::Task<> applyRetention(HistoryRetention retention, QDateTime now) override
    {
        m_log->record(QStringLiteral("history.applyRetention(%1)").arg(json::caseName(retention)));
        co_await retentionScript.answer();
        Q_UNUSED(now);
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDictionaryRepository final : public DictionaryRepository {
public:
    explicit LoggingDictionaryRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    QList<DictionaryEntry> stored;
    Script<std::optional<QList<DictionaryEntry>>> entriesScript{std::nullopt};
    Script<Done> saveScript;
    Script<Done> deleteScript;

    QCoro::Task<QList<DictionaryEntry>> entries() override
    {
        m_log->record(QStringLiteral("dictionary.entries()"));
        std::optional<QList<DictionaryEntry>> answer = co_await entriesScript.answer();
        QList<DictionaryEntry> result = answer ? *answer : stored;
        co_return result;
    }
    QCoro::Task<> save(DictionaryEntry entry) override
    {
        m_log->record(QStringLiteral("dictionary.save(%1)").arg(entry.phrase));
        co_await saveScript.answer();
        stored.removeIf([&](const DictionaryEntry& e) { return e.id == entry.id; });
        stored.append(std::move(entry));
    }
    QCoro::Task<> deleteEntry(QUuid id) override
    {
        m_log->record(QStringLiteral("dictionary.deleteEntry(%1)").arg(id.toString(QUuid::WithoutBraces)));
        co_await deleteScript.answer();
        stored.removeIf([&](const DictionaryEntry& e) { return e.id == id; });
    }
    QCoro::Task<> importEntries(QList<DictionaryEntry> entries) override
    {
        m_log->record(QStringLiteral("dictionary.importEntries(%1)").arg(entries.size()));
        stored.append(entries);
        co_return;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDictionarySuggestionRepository final : public DictionarySuggestionRepository {
public:
    explicit LoggingDictionarySuggestionRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    DictionarySuggestionState stored;
    Script<std::optional<DictionarySuggestionState>> loadScript{std::nullopt};
    Script<Done> saveScript;

    QCoro::Task<DictionarySuggestionState> load() override
    {
        m_log->record(QStringLiteral("dictionarySuggestions.load()"));
        std::optional<DictionarySuggestionState> answer = co_await loadScript.answer();
        DictionarySuggestionState result = answer ? *answer : stored;
        co_return result;
    }
    QCoro::Task<> save(DictionarySuggestionState state) override
    {
        m_log->record(QStringLiteral("dictionarySuggestions.save()"));
        co_await saveScript.answer();
        stored = std::move(state);
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingPreferencesRepository final : public PreferencesRepository {
public:
    explicit LoggingPreferencesRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    UserPreferences stored;
    QList<UserPreferences> saved;  // every value a save was asked for, in order
    bool keyStored = true;         // what every successful save answers
    Script<std::optional<UserPreferences>> loadScript{std::nullopt};
    Script<Done> saveScript;

    QCoro::Task<UserPreferences> load() override
    {
        m_log->record(QStringLiteral("preferences.load()"));
        std::optional<UserPreferences> answer = co_await loadScript.answer();
        UserPreferences result = answer ? *answer : stored;
        co_return result;
    }
    QCoro::Task<bool> save(UserPreferences preferences) override
    {
        m_log->record(QStringLiteral("preferences.save()"));
        saved.append(preferences);
        co_await saveScript.answer();
        stored = std::move(preferences);
        co_return keyStored;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingAIUsageRepository final : public AIUsageRepository {
public:
    explicit LoggingAIUsageRepository(std::shared_ptr<CallLog> log) : m_log(std::move(log)) {}

    QList<AIUsageRecord> stored;

    QCoro::Task<> append(AIUsageRecord record) override
    {
        m_log->record(QStringLiteral("aiUsage.append()"));
        stored.append(std::move(record));
        co_return;
    }
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) override
    {
        m_log->record(QStringLiteral("aiUsage.records()"));
        Q_UNUSED(since);
        QList<AIUsageRecord> result = stored;
        co_return result;
    }
    QCoro::Task<> deleteAll() override
    {
        m_log->record(QStringLiteral("aiUsage.deleteAll()"));
        stored.clear();
        co_return;
    }

private:
    std::shared_ptr<CallLog> m_log;
};

}  // namespace sovri
