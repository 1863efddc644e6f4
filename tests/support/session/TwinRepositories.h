#pragma once

#include "tests/support/session/Script.h"

#include "core/contracts/Contracts.h"

#include <QDebug>

#include <algorithm>
#include <memory>

namespace sovri {

// Call-logging twins of the storage contracts: each records its calls and answers from its
// scripts, which by default hand out (and keep) the twin's own values. Their bodies are in
// TwinRepositories.cpp, compiled once.

class LoggingHistoryRepository final : public HistoryRepository {
public:
    explicit LoggingHistoryRepository(std::shared_ptr<CallLog> log);
    ~LoggingHistoryRepository() override;

    // The list in the order entries() returns it; a newly saved entry goes to the front.
    QList<HistoryEntry> stored;
    Script<std::optional<QList<HistoryEntry>>> entriesScript{std::nullopt};  // nullopt: `stored`
    // Can delay or fail a retention call; stored is not trimmed either way.
    Script<Done> retentionScript;
    Script<std::optional<HistoryPage>> pageScript{std::nullopt};  // nullopt: the first entries of `stored`
    Script<Done> saveScript;
    Script<Done> deleteScript;
    Script<Done> deleteAllScript;

    QCoro::Task<QList<HistoryEntry>> entries() override;
    // Without a scripted page, the result is cut from stored at the requested offset and limit.
    QCoro::Task<HistoryPage> page(HistoryPageRequest request) override;
    QCoro::Task<> save(HistoryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    QCoro::Task<> deleteAll() override;
    QCoro::Task<> applyRetention(HistoryRetention retention, QDateTime now) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDictionaryRepository final : public DictionaryRepository {
public:
    explicit LoggingDictionaryRepository(std::shared_ptr<CallLog> log);
    ~LoggingDictionaryRepository() override;

    QList<DictionaryEntry> stored;
    // nullopt: `stored`
    Script<std::optional<QList<DictionaryEntry>>> entriesScript{std::nullopt};
    Script<Done> saveScript;
    Script<Done> deleteScript;

    QCoro::Task<QList<DictionaryEntry>> entries() override;
    QCoro::Task<> save(DictionaryEntry entry) override;
    QCoro::Task<> deleteEntry(QUuid id) override;
    // Has no script, so it can be neither delayed nor made to fail.
    QCoro::Task<> importEntries(QList<DictionaryEntry> entries) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingDictionarySuggestionRepository final : public DictionarySuggestionRepository {
public:
    explicit LoggingDictionarySuggestionRepository(std::shared_ptr<CallLog> log);
    ~LoggingDictionarySuggestionRepository() override;

    // What load() answers by default, and what a successful save() overwrites.
    DictionarySuggestionState stored;
    Script<std::optional<DictionarySuggestionState>> loadScript{std::nullopt};
    Script<Done> saveScript;

    QCoro::Task<DictionarySuggestionState> load() override;
    QCoro::Task<> save(DictionarySuggestionState state) override;

private:
    std::shared_ptr<CallLog> m_log;
};

class LoggingPreferencesRepository final : public PreferencesRepository {
public:
    explicit LoggingPreferencesRepository(std::shared_ptr<CallLog> log);
    ~LoggingPreferencesRepository() override;

    UserPreferences stored;
    // Longer than the number of successful saves when some were scripted to fail; compare with
    // stored to see which value took effect.
    QList<UserPreferences> saved;  // every value a save was asked for, in order
    bool keyStored = true;         // what every successful save answers
    Script<std::optional<UserPreferences>> loadScript{std::nullopt};
    Script<Done> saveScript;

    QCoro::Task<UserPreferences> load() override;
    QCoro::Task<bool> save(UserPreferences preferences) override;

private:
    std::shared_ptr<CallLog> m_log;
};

// Works without scripts: its calls complete immediately, and tests control it through stored
// alone.
class LoggingAIUsageRepository final : public AIUsageRepository {
public:
    explicit LoggingAIUsageRepository(std::shared_ptr<CallLog> log);
    ~LoggingAIUsageRepository() override;

    QList<AIUsageRecord> stored;

    QCoro::Task<> append(AIUsageRecord record) override;
    // Returns stored unfiltered; the date has no effect.
    QCoro::Task<QList<AIUsageRecord>> records(QDateTime since) override;
    QCoro::Task<> deleteAll() override;

private:
    std::shared_ptr<CallLog> m_log;
};

}  // namespace sovri
