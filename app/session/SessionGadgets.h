/*
 * Declares copyable value types through which QML reads session records, and the helpers that turn
 * optionals and UUIDs into something QML understands. A record goes through a gadget's `from`, and
 * the resulting copy is read through its properties. The copy has no link back to the record, so
 * later changes show only in a newly built gadget. Member order matters, because `from` fills the
 * members by position.
 */
#pragma once

#include "app/session/SessionHelpers.h"
#include "core/model/device/LanguageResourceStatus.h"
#include "core/model/device/LocalAIReadiness.h"
#include "core/model/device/LocalModelStatus.h"
#include "core/text/UsageStatistics.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Read-only QML faces of the records the session holds: enumerations by case name, optional
// fields null when absent. Built from the record on each read.

namespace sovri {

class LanguageResourceStatusGadget {
    // Q_GADGET gives properties without QObject, so the type can be copied but has no change
    // signals. CONSTANT fits that: a value does not change within one copy.
    Q_GADGET
    Q_PROPERTY(QString state MEMBER state CONSTANT)
    Q_PROPERTY(QString sourceLanguageIdentifier MEMBER sourceLanguageIdentifier CONSTANT)
    Q_PROPERTY(QVariant targetLanguageIdentifier MEMBER targetLanguageIdentifier CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)

public:
    QString state;
    QString sourceLanguageIdentifier;
    // A QVariant rather than a QString, so that an absent target stays distinct from an empty one.
    QVariant targetLanguageIdentifier;
    QString message;

    static LanguageResourceStatusGadget from(const LanguageResourceStatus& value);
};

class LocalModelStatusGadget {
    Q_GADGET
    Q_PROPERTY(QString state MEMBER state CONSTANT)
    Q_PROPERTY(QString modelIdentifier MEMBER modelIdentifier CONSTANT)
    Q_PROPERTY(double progress MEMBER progress CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(qint64 downloadedBytes MEMBER downloadedBytes CONSTANT)
    Q_PROPERTY(qint64 totalBytes MEMBER totalBytes CONSTANT)
    Q_PROPERTY(QVariant bytesPerSecond MEMBER bytesPerSecond CONSTANT)

public:
    QString state;
    QString modelIdentifier;
    double progress = 0;
    QString message;
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;
    // Null when the record has no rate, which differs from a rate of 0; QML should test for null
    // before using it as a number.
    QVariant bytesPerSecond;

    static LocalModelStatusGadget from(const LocalModelStatus& value);
};

// One set of figures for one period; UsageStatisticsGadget holds three of them.
class UsageSummaryGadget {
    Q_GADGET
    Q_PROPERTY(double totalDuration MEMBER totalDuration CONSTANT)
    Q_PROPERTY(qint64 totalWords MEMBER totalWords CONSTANT)
    Q_PROPERTY(double savedSeconds MEMBER savedSeconds CONSTANT)
    Q_PROPERTY(qint64 averageWordsPerMinute MEMBER averageWordsPerMinute CONSTANT)

public:
    double totalDuration = 0;
    qint64 totalWords = 0;
    double savedSeconds = 0;
    qint64 averageWordsPerMinute = 0;

    static UsageSummaryGadget from(const UsageSummary& value);
};

class UsageStatisticsGadget {
    // The nested property types are written with their namespace because the meta-object system
    // stores type names as text and resolves them by that text.
    Q_GADGET
    Q_PROPERTY(sovri::UsageSummaryGadget today MEMBER today CONSTANT)
    Q_PROPERTY(qint64 todayCount MEMBER todayCount CONSTANT)
    Q_PROPERTY(sovri::UsageSummaryGadget lastSevenDays MEMBER lastSevenDays CONSTANT)
    Q_PROPERTY(sovri::UsageSummaryGadget allTime MEMBER allTime CONSTANT)
    // Seven maps {day, words}, oldest first.
    Q_PROPERTY(QVariantList dailyWords MEMBER dailyWords CONSTANT)

public:
    UsageSummaryGadget today;
    qint64 todayCount = 0;
    UsageSummaryGadget lastSevenDays;
    UsageSummaryGadget allTime;
    QVariantList dailyWords;

    static UsageStatisticsGadget from(const UsageStatistics& value);
};

// Puts the recommendation and the device facts behind it on one level, so that QML needs no nested
// device object.
class LocalAIReadinessGadget {
    Q_GADGET
    Q_PROPERTY(QString recommendation MEMBER recommendation CONSTANT)
    Q_PROPERTY(bool hasComfortableMemory MEMBER hasComfortableMemory CONSTANT)
    Q_PROPERTY(bool hasEnoughStorage MEMBER hasEnoughStorage CONSTANT)
    Q_PROPERTY(QString chipName MEMBER chipName CONSTANT)
    Q_PROPERTY(bool hasSupportedProcessor MEMBER hasSupportedProcessor CONSTANT)
    Q_PROPERTY(bool supportsFastInference MEMBER supportsFastInference CONSTANT)
    Q_PROPERTY(double physicalMemoryBytes MEMBER physicalMemoryBytes CONSTANT)
    Q_PROPERTY(double availableStorageBytes MEMBER availableStorageBytes CONSTANT)

public:
    QString recommendation;
    bool hasComfortableMemory = false;
    bool hasEnoughStorage = false;
    QString chipName;
    bool hasSupportedProcessor = false;
    bool supportsFastInference = false;
    double physicalMemoryBytes = 0;  // doubles: QML numbers
    double availableStorageBytes = 0;

    static LocalAIReadinessGadget from(const LocalAIReadiness& value);
};

class RecoveryPresentationGadget {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString applicationName MEMBER applicationName CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(QString message MEMBER message CONSTANT)
    Q_PROPERTY(bool copied MEMBER copied CONSTANT)

public:
    QString id;
    QString applicationName;
    QString text;
    QString message;
    // True in a default-built gadget, unlike the other flags in these types; `from` replaces it
    // with the record's value.
    bool copied = true;

    static RecoveryPresentationGadget from(const RecoveryPresentation& value);
};

class DictionaryLearningToastGadget {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QStringList entryIDs MEMBER entryIDs CONSTANT)
    Q_PROPERTY(QString phrase MEMBER phrase CONSTANT)
    Q_PROPERTY(QString replacement MEMBER replacement CONSTANT)
    Q_PROPERTY(QString applicationName MEMBER applicationName CONSTANT)
    Q_PROPERTY(qint64 count MEMBER count CONSTANT)

public:
    QString id;
    QStringList entryIDs;
    QString phrase;
    QString replacement;
    QString applicationName;
    // Copied from the record, not computed from the length of `entryIDs`.
    qint64 count = 0;

    static DictionaryLearningToastGadget from(const DictionaryLearningToast& value);
};

// Both numbers start at 0, so a fraction of processed to total needs a check for a zero total
// first.
class DictionarySuggestionScanProgressGadget {
    Q_GADGET
    Q_PROPERTY(qint64 processed MEMBER processed CONSTANT)
    Q_PROPERTY(qint64 total MEMBER total CONSTANT)

public:
    qint64 processed = 0;
    qint64 total = 0;

    static DictionarySuggestionScanProgressGadget from(const DictionarySuggestionScanProgress& value);
};

// The sidebar's processing-mode card.
class IntelligenceSummary {
    Q_GADGET
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString detail MEMBER detail CONSTANT)
    Q_PROPERTY(bool isActive MEMBER isActive CONSTANT)

public:
    // There is no `from` here: title, detail and flag are set directly by whoever builds the
    // summary.
    QString title;
    QString detail;
    bool isActive = false;

    // Compares all three members, which lets a holder tell whether a rebuilt summary really
    // differs.
    friend bool operator==(const IntelligenceSummary&, const IntelligenceSummary&) = default;
};

// What QML reads as null (an invalid QVariant would read as undefined).
inline QVariant qmlNull()
{
    // A QVariant holding nullptr is valid and compares equal to null in QML.
    return QVariant::fromValue(nullptr);
}

// An absent value is null in QML.
template<typename T> QVariant qmlOptional(const std::optional<T>& value)
{
    // Presence decides, not the value: an optional holding 0 gives 0, and only an empty one gives
    // null.
    return value ? QVariant::fromValue(*value) : qmlNull();
}

inline QVariant qmlOptionalText(const std::optional<QString>& value)
{
    // Present but empty text stays an empty string and does not turn into null.
    return qmlOptional(value);
}

// Identifiers reach QML as upper-case UUID text, as stored.
inline QString qmlUuidText(const QUuid& id)
{
    // {0a1b...} becomes 0A1B... without the braces. A null UUID gives the all-zero text, not an
    // empty string. Comparisons with this text must use the same case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A null QVariant for an absent value, else the gadget of the value.
template<typename Gadget, typename Value> QVariant optionalGadget(const std::optional<Value>& value)
{
    // The caller names the gadget and the record type is deduced, as in
    // optionalGadget<RecoveryPresentationGadget>(record). Any gadget with a matching static `from`
    // works.
    return value ? QVariant::fromValue(Gadget::from(*value)) : qmlNull();
}

}  // namespace sovri
