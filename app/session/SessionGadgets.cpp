/*
 * Copies session records into the gadgets QML reads. Each conversion fills its gadget by position,
 * so the values must follow the member order declared in the header. Enumerations become case
 * names, optionals become a value or null, and UUIDs become text; nested summaries go through
 * their own conversion.
 */
#include "app/session/SessionGadgets.h"

#include <QVariantMap>

namespace sovri {

LanguageResourceStatusGadget LanguageResourceStatusGadget::from(const LanguageResourceStatus& value)
{
    return {json::caseName(value.state), value.sourceLanguageIdentifier, qmlOptionalText(value.targetLanguageIdentifier),
            value.message};
}

LocalModelStatusGadget LocalModelStatusGadget::from(const LocalModelStatus& value)
{
    // The two byte counts have the same type, so swapping them would compile and show wrong
    // figures.
    return {json::caseName(value.state),
            value.modelIdentifier,
            value.progress,
            value.message,
            value.downloadedBytes,
            value.totalBytes,
            qmlOptional(value.bytesPerSecond)};
}

UsageSummaryGadget UsageSummaryGadget::from(const UsageSummary& value)
{
    return {value.totalDuration, value.totalWords, value.savedSeconds, value.averageWordsPerMinute};
}

UsageStatisticsGadget UsageStatisticsGadget::from(const UsageStatistics& value)
{
    // Plain maps spare the days a gadget type of their own; the record's order is kept.
    QVariantList days;
    for (const DailyWordCount& day : value.dailyWords)
        days.append(QVariantMap{{QStringLiteral("day"), day.day}, {QStringLiteral("words"), day.words}});
    return {UsageSummaryGadget::from(value.today), value.todayCount, UsageSummaryGadget::from(value.lastSevenDays),
            UsageSummaryGadget::from(value.allTime), days};
}

LocalAIReadinessGadget LocalAIReadinessGadget::from(const LocalAIReadiness& value)
{
    // Flattens the nested device record next to the verdicts. The byte counts are cast explicitly
    // because a braced list rejects an implicit integer-to-double conversion.
    return {json::caseName(value.recommendation),
            value.hasComfortableMemory,
            value.hasEnoughStorage,
            value.device.chipName,
            value.device.hasSupportedProcessor,
            value.device.supportsFastInference,
            double(value.device.physicalMemoryBytes),
            double(value.device.availableStorageBytes)};
}

RecoveryPresentationGadget RecoveryPresentationGadget::from(const RecoveryPresentation& value)
{
    return {qmlUuidText(value.id), value.applicationName, value.text, value.message, value.copied};
}

DictionaryLearningToastGadget DictionaryLearningToastGadget::from(const DictionaryLearningToast& value)
{
    // The texts keep the order of the record's identifiers.
    QStringList ids;
    for (const QUuid& id : value.entryIDs)
        ids.append(qmlUuidText(id));
    return {qmlUuidText(value.id), ids, value.phrase, value.replacement, value.applicationName, value.count};
}

DictionarySuggestionScanProgressGadget
DictionarySuggestionScanProgressGadget::from(const DictionarySuggestionScanProgress& value)
{
    return {value.processed, value.total};
}

}  // namespace sovri
