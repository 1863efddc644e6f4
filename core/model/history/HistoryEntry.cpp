/*
 * Counts the words of a history entry's final text, hashes the entry and converts it to and from
 * JSON. The hash takes in the same fields that equality compares, and the writer and reader use
 * the same keys, so a new field has to be added to the hash, the writer and the reader together.
 * Nested values such as the context receipt and the phase timings go through their own hash and
 * JSON functions.
 */
#include "core/model/history/HistoryEntry.h"

#include "core/model/Hashing.h"
#include "core/text/CharacterProperties.h"
#include "core/text/GraphemeClusters.h"
#include "core/text/UnicodeText.h"

namespace sovri {

// Walks the text once and counts the places where a word begins. In "one, two" the "o" starts the
// first word, the comma ends it, the space changes nothing and the "t" starts the second, giving
// 2. Empty text, or text of separators alone, gives 0.
qint64 HistoryEntry::wordCount() const
{
    qint64 words = 0;
    bool inWord = false;
    // Stepping by grapheme cluster keeps a base letter and its combining marks together as one
    // unit, so a cluster is judged as a whole.
    GraphemeClusters::forEach(finalText, [&](qsizetype start, qsizetype length) {
        bool separator = false;
        qsizetype index = start;
        // A single white space or punctuation scalar makes the whole cluster a separator, so the
        // loop stops at the first one. It relies on nextScalar to move index forward.
        while (index < start + length && !separator) {
            const char32_t scalar = UnicodeText::nextScalar(finalText, index);
            separator = CharacterProperties::isWhiteSpace(scalar) || CharacterProperties::isPunctuation(scalar);
        }
        if (separator) {
            inWord = false;
        } else if (!inWord) {
            // The word is counted at its first cluster, so one that runs to the end of the text
            // needs no closing separator. Later clusters of the same word find inWord set and add
            // nothing.
            inWord = true;
            ++words;
        }
    });
    return words;
}

size_t qHash(const HistoryEntry& value, size_t seed)
{
    // Equal entries must hash alike, which holds because each value used here also takes part in
    // the defaulted equality. The id alone would not identify equal entries, since two entries
    // with one id can differ in other fields.
    return hashing::all(seed, value.id, value.createdAt, value.mode, value.rawText, value.finalText, value.answerText,
                        value.targetLanguage, value.sourceLanguage, value.duration, value.applicationName,
                        value.bundleIdentifier, value.windowTitle, value.status, value.wasEnhanced,
                        value.audioRelativePath, value.processedText, value.processingRoute, value.modelIdentifier,
                        value.contextReceipt, value.phaseTimings);
}

namespace json {

template<> QJsonValue encode(const HistoryEntry& value)
{
    // Fields written with set are read back with required, and those written with setOptional with
    // optional. Changing one side alone can make stored entries unreadable.
    return ObjectWriter()
        .set(QStringLiteral("id"), value.id)
        .set(QStringLiteral("createdAt"), value.createdAt)
        .set(QStringLiteral("mode"), value.mode)
        .set(QStringLiteral("rawText"), value.rawText)
        .set(QStringLiteral("finalText"), value.finalText)
        .setOptional(QStringLiteral("answerText"), value.answerText)
        .setOptional(QStringLiteral("targetLanguage"), value.targetLanguage)
        .setOptional(QStringLiteral("sourceLanguage"), value.sourceLanguage)
        .set(QStringLiteral("duration"), value.duration)
        .set(QStringLiteral("applicationName"), value.applicationName)
        .setOptional(QStringLiteral("bundleIdentifier"), value.bundleIdentifier)
        .setOptional(QStringLiteral("windowTitle"), value.windowTitle)
        .set(QStringLiteral("status"), value.status)
        .set(QStringLiteral("wasEnhanced"), value.wasEnhanced)
        .setOptional(QStringLiteral("audioRelativePath"), value.audioRelativePath)
        .setOptional(QStringLiteral("processedText"), value.processedText)
        .setOptional(QStringLiteral("processingRoute"), value.processingRoute)
        .setOptional(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .setOptional(QStringLiteral("contextReceipt"), value.contextReceipt)
        .setOptional(QStringLiteral("phaseTimings"), value.phaseTimings);
}

template<> HistoryEntry decode<HistoryEntry>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Designated initialisers must follow the declaration order of the struct, and they are
    // evaluated in that order. When several fields are bad, the error therefore concerns the first
    // of them.
    return {
        .id = reader.required<QUuid>(QStringLiteral("id")),
        .createdAt = reader.required<QDateTime>(QStringLiteral("createdAt")),
        .mode = reader.required<CaptureMode>(QStringLiteral("mode")),
        .rawText = reader.required<QString>(QStringLiteral("rawText")),
        .finalText = reader.required<QString>(QStringLiteral("finalText")),
        .answerText = reader.optional<QString>(QStringLiteral("answerText")),
        .targetLanguage = reader.optional<QString>(QStringLiteral("targetLanguage")),
        .sourceLanguage = reader.optional<QString>(QStringLiteral("sourceLanguage")),
        .duration = reader.required<double>(QStringLiteral("duration")),
        .applicationName = reader.required<QString>(QStringLiteral("applicationName")),
        .bundleIdentifier = reader.optional<QString>(QStringLiteral("bundleIdentifier")),
        .windowTitle = reader.optional<QString>(QStringLiteral("windowTitle")),
        .status = reader.required<HistoryStatus>(QStringLiteral("status")),
        .wasEnhanced = reader.required<bool>(QStringLiteral("wasEnhanced")),
        .audioRelativePath = reader.optional<QString>(QStringLiteral("audioRelativePath")),
        .processedText = reader.optional<QString>(QStringLiteral("processedText")),
        .processingRoute = reader.optional<HistoryProcessingRoute>(QStringLiteral("processingRoute")),
        .modelIdentifier = reader.optional<QString>(QStringLiteral("modelIdentifier")),
        .contextReceipt = reader.optional<HistoryContextReceipt>(QStringLiteral("contextReceipt")),
        .phaseTimings = reader.optional<HistoryPhaseTimings>(QStringLiteral("phaseTimings")),
    };
}

}  // namespace json

}  // namespace sovri
