// Every stored document's decoder: what decodes must encode, and decode again to the same value
// and the same bytes.

#include "FuzzTarget.h"

#include "core/model/ai/AIUsageRecord.h"
#include "core/model/dictionary/DictionaryEntry.h"
#include "core/model/dictionary/DictionarySuggestionState.h"
#include "core/model/history/HistoryEntry.h"
#include "core/model/preferences/UserPreferences.h"
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"
#include "core/storage/migration/ApplicationDataMigrator.h"
#include "core/storage/migration/MigrationRecords.h"
#include "core/storage/repositories/HistoryDocumentEncoder.h"
#include "intelligence/local/DownloadCheckpoint.h"

using namespace sovri;

namespace {

// The document stores' form: compact JSON.
struct JsonDocument {
    template<typename T> static T read(const QByteArray& bytes) { return json::decodeDocument<T>(bytes); }
    template<typename T> static QByteArray write(const T& value) { return json::encodeDocument(value); }
};

// The migration's records: indented JSON with unsigned 64-bit numbers.
struct MigrationRecord {
    template<typename T> static T read(const QByteArray& bytes) { return readMigrationRecord<T>(bytes); }
    template<typename T> static QByteArray write(const T& value) { return writeMigrationRecord(value); }
};

// Checks of a document beyond the round trip.
template<typename T> void checkFurther(const T&, const QByteArray&) {}

// The history store writes through its caching encoder, which must give json::encodeDocument's
// bytes, also when it reuses what it kept.
template<> void checkFurther(const QList<HistoryEntry>& entries, const QByteArray& encoded)
{
    HistoryDocumentEncoder encoder;
    SOVRI_FUZZ_CHECK(encoder.encode(entries) == encoded);
    SOVRI_FUZZ_CHECK(encoder.encode(entries) == encoded);
    QList<HistoryEntry> shorter = entries;
    if (!shorter.isEmpty())
        shorter.removeFirst();
    SOVRI_FUZZ_CHECK(encoder.encode(shorter) == json::encodeDocument(shorter));
}

template<typename T, typename Format> void roundTrip(QByteArrayView input)
{
    T value;
    try {
        value = Format::template read<T>(input.toByteArray());
    } catch (const json::DecodingError&) {
        return;
    }
    // A value read from a file must be writable again: a store that can read a document but not
    // write it back would be stuck with it.
    const QByteArray encoded = Format::write(value);
    const T again = Format::template read<T>(encoded);
    SOVRI_FUZZ_CHECK(again == value);
    SOVRI_FUZZ_CHECK(Format::write(again) == encoded);
    checkFurther(value, encoded);
}

}  // namespace

// One line per stored document: the target's name, the value it holds, the byte form it is read in.
#define SOVRI_FUZZ_DOCUMENTS(DOCUMENT)                                                        \
    DOCUMENT(history_document, QList<HistoryEntry>, JsonDocument)                              \
    DOCUMENT(preferences_document, UserPreferences, JsonDocument)                              \
    DOCUMENT(dictionary_document, QList<DictionaryEntry>, JsonDocument)                        \
    DOCUMENT(suggestions_document, DictionarySuggestionState, JsonDocument)                    \
    DOCUMENT(ai_usage_document, QList<AIUsageRecord>, JsonDocument)                            \
    DOCUMENT(download_checkpoint, DownloadCheckpoint, JsonDocument)                            \
    DOCUMENT(migration_journal, ApplicationDataMigrator::MigrationJournal, MigrationRecord)    \
    DOCUMENT(migration_receipt, ApplicationDataMigrationReceipt, MigrationRecord)

#define SOVRI_FUZZ_DOCUMENT_TARGET(NAME, TYPE, FORMAT) SOVRI_FUZZ_TARGET(NAME) { roundTrip<TYPE, FORMAT>(input); }
SOVRI_FUZZ_DOCUMENTS(SOVRI_FUZZ_DOCUMENT_TARGET)
