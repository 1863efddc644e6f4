/*
 * Keeps dictionary entries in a JSON document store, with each change made inside a single mutate
 * call on the stored list. Saving and deleting find entries by id, while importing matches them by
 * application and folded phrase through a hash index. Sorting happens only on the copy that is
 * read out, so the stored order is untouched by it. The sort and the merge are static and work on
 * plain lists, without the store.
 */
#include "core/storage/repositories/FileDictionaryRepository.h"

#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace sovri {

FileDictionaryRepository::FileDictionaryRepository(QString filePath, Clock now)
    : m_store(std::move(filePath), [] { return QList<DictionaryEntry>(); }), m_now(std::move(now))
{
}

void FileDictionaryRepository::sortIntoDictionaryOrder(QList<DictionaryEntry>& entries)
{
    // QString compares UTF-16 units; the normal forms make canonically equal phrases equal. Each
    // key is built once: an import stamps thousands of entries with the same time.
    struct Keyed {
        QList<uint> phrase;
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(entries.size()));
    // Code points and UTF-16 units disagree above U+FFFF: U+FF5E sorts before U+1F600 here, but
    // after its first unit, 0xD83D, in a plain QString comparison.
    for (qsizetype i = 0; i < entries.size(); ++i)
        keyed.push_back(Keyed{QStringView(entries.at(i).phrase.normalized(QString::NormalizationForm_C)).toUcs4(), i});
    // Only the keys move during the sort; the comparison reads dates through the indexes, so the
    // entries must stay in place until it is done.
    std::stable_sort(keyed.begin(), keyed.end(), [&entries](const Keyed& a, const Keyed& b) {
        const QDateTime& left = entries.at(a.index).updatedAt;
        const QDateTime& right = entries.at(b.index).updatedAt;
        if (left != right)
            return left > right;
        return a.phrase < b.phrase;
    });
    QList<DictionaryEntry> sorted;
    sorted.reserve(entries.size());
    for (const Keyed& key : keyed)
        sorted.append(std::move(entries[key.index]));
    entries = std::move(sorted);
}

QCoro::Task<QList<DictionaryEntry>> FileDictionaryRepository::entries()
{
    QList<DictionaryEntry> result = co_await m_store.read();
    sortIntoDictionaryOrder(result);
    co_return result;
}

QCoro::Task<> FileDictionaryRepository::save(DictionaryEntry entry)
{
    // Whatever date the caller set is overwritten, for new and replaced entries alike.
    entry.updatedAt = m_now();
    // The reference to the parameter stays valid because the coroutine frame holds it until the
    // awaited change is finished.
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
        // Removes every entry with the id; an unknown id leaves the list as it was.
        entries.removeIf([&](const DictionaryEntry& entry) { return entry.id == id; });
    });
}

QCoro::Task<> FileDictionaryRepository::importEntries(QList<DictionaryEntry> imported)
{
    // Unlike a save, an import does not stamp the time: entries keep the updatedAt they came with.
    co_await m_store.mutate([&imported](QList<DictionaryEntry>& entries) { mergeImported(entries, imported); });
}

namespace {

// Two phrases match when the code points of their folded canonical forms agree; a lone surrogate
// reads as U+FFFD there, so the key spells it so.
QString importPhraseKey(const QString& phrase)
{
    QString key = UnicodeText::canonical(LocalizedText::caseFolded(phrase));
    // Well-formed pairs count as surrogates too, so a phrase with an emoji also takes the slower
    // path below.
    const bool hasSurrogate = std::any_of(key.cbegin(), key.cend(), [](QChar c) { return c.isSurrogate(); });
    if (!hasSurrogate)
        return key;
    QString spelled;
    spelled.reserve(key.size());
    for (qsizetype i = 0; i < key.size();)
        UnicodeText::appendScalar(spelled, UnicodeText::nextScalar(key, i));
    return spelled;
}

struct ImportMatchKey {
    // Absent means global and differs from an empty identifier, in equality as well as in the
    // hash.
    std::optional<QString> application;
    QString phrase;
    bool operator==(const ImportMatchKey&) const = default;
};

size_t qHash(const ImportMatchKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.application.has_value(), key.application.value_or(QString()), key.phrase);
}

}  // namespace

void FileDictionaryRepository::mergeImported(QList<DictionaryEntry>& entries, const QList<DictionaryEntry>& imported)
{
    // Where each key first occurs (filled from the back, so the first wins); a replacement keeps
    // its place's key, an append adds one.
    QHash<ImportMatchKey, qsizetype> first;
    first.reserve(entries.size() + imported.size());
    // Inserting into a QHash overwrites the value of an equal key: with one key at 5 and 2, index
    // 5 goes in first and 2 replaces it.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        first.insert(ImportMatchKey{entries.at(i).applicationBundleIdentifier, importPhraseKey(entries.at(i).phrase)}, i);
    entries.reserve(entries.size() + imported.size());
    for (const DictionaryEntry& entry : imported) {
        ImportMatchKey key{entry.applicationBundleIdentifier, importPhraseKey(entry.phrase)};
        if (const auto place = first.constFind(key); place != first.cend()) {
            // The whole entry is replaced, id and date included. When two imported entries share a
            // key, the later one therefore wins, in the place of the earlier.
            entries[*place] = entry;
        } else {
            // The size before the append is the index the new entry will get: with three entries
            // stored it is 3. Recording it after the append would point one past the entry.
            first.insert(std::move(key), entries.size());
            entries.append(entry);
        }
    }
}

}  // namespace sovri
