#include "core/storage/repositories/FileDictionaryRepository.h"

#include "core/text/LocalizedText.h"

#include <algorithm>

namespace sovri {

FileDictionaryRepository::FileDictionaryRepository(QString filePath, Clock now)
    : m_store(std::move(filePath), [] { return QList<DictionaryEntry>(); }), m_now(std::move(now))
{
}

void FileDictionaryRepository::sortIntoDictionaryOrder(QList<DictionaryEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const DictionaryEntry& a, const DictionaryEntry& b) {
        if (a.updatedAt != b.updatedAt)
            return a.updatedAt > b.updatedAt;
        // QString compares UTF-16 units; the normal forms make canonically equal phrases equal.
        const QString left = a.phrase.normalized(QString::NormalizationForm_C);
        const QString right = b.phrase.normalized(QString::NormalizationForm_C);
        return QStringView(left).toUcs4() < QStringView(right).toUcs4();
    });
}

QCoro::Task<QList<DictionaryEntry>> FileDictionaryRepository::entries()
{
    QList<DictionaryEntry> result = co_await m_store.read();
    sortIntoDictionaryOrder(result);
    co_return result;
}

QCoro::Task<> FileDictionaryRepository::save(DictionaryEntry entry)
{
    entry.updatedAt = m_now();
    co_await m_store.mutate([&entry](QList<DictionaryEntry>& entries) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const DictionaryEntry& stored) { return stored.id == entry.id; });
        if (found == entries.end())
            entries.append(entry);
        else
            *found = entry;
    });
}

QCoro::Task<> FileDictionaryRepository::deleteEntry(QUuid id)
{
    co_await m_store.mutate([id](QList<DictionaryEntry>& entries) {
        entries.removeIf([&](const DictionaryEntry& entry) { return entry.id == id; });
    });
}

QCoro::Task<> FileDictionaryRepository::importEntries(QList<DictionaryEntry> imported)
{
    co_await m_store.mutate([&imported](QList<DictionaryEntry>& entries) {
        for (const DictionaryEntry& entry : std::as_const(imported)) {
            const auto found = std::find_if(entries.begin(), entries.end(), [&](const DictionaryEntry& stored) {
                return stored.applicationBundleIdentifier == entry.applicationBundleIdentifier
                    && LocalizedText::caseInsensitiveCompare(stored.phrase, entry.phrase) == 0;
            });
            if (found == entries.end())
                entries.append(entry);
            else
                *found = entry;
        }
    });
}

}  // namespace sovri
