#pragma once

#include "core/model/Json.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/history/HistoryContextReceipt.h"
#include "core/model/history/HistoryPhaseTimings.h"
#include "core/model/history/HistoryProcessingRoute.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace sovri {

// How a capture ended from the user's point of view.
enum class HistoryStatus { completed, failed, cancelled, undone };

inline size_t qHash(HistoryStatus value, size_t seed = 0) { return ::qHash(int(value), seed); }

// One capture in the user's history (history.json holds an array of them). Build it with
// designated initialisers; identity is `id`, equality is over every field.
struct HistoryEntry {
    QUuid id{};
    QDateTime createdAt{};
    CaptureMode mode = CaptureMode::dictation;
    QString rawText{};    // as recognised
    QString finalText{};  // as delivered; reprocessing replaces it
    std::optional<QString> answerText{};
    std::optional<QString> targetLanguage{};
    std::optional<QString> sourceLanguage{};
    double duration = 0;  // seconds of recorded speech
    QString applicationName{};
    std::optional<QString> bundleIdentifier{};
    std::optional<QString> windowTitle{};
    HistoryStatus status = HistoryStatus::completed;
    bool wasEnhanced = false;  // an AI model produced the final text
    // The recording's file name in the recordings folder. Stored data: check it with
    // isBareFileName (core/model/BareFileName.h) before joining it to the folder.
    std::optional<QString> audioRelativePath{};
    std::optional<QString> processedText{};
    std::optional<HistoryProcessingRoute> processingRoute{};
    std::optional<QString> modelIdentifier{};
    std::optional<HistoryContextReceipt> contextReceipt{};
    std::optional<HistoryPhaseTimings> phaseTimings{};

    // Maximal runs of user-perceived characters in finalText without white space or punctuation.
    qint64 wordCount() const;

    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

size_t qHash(const HistoryEntry& value, size_t seed = 0);

// Figures of the home page, derived from the history; never stored.
struct UsageSummary {
    double totalDuration = 0;  // seconds
    qint64 totalWords = 0;
    double savedSeconds = 0;
    qint64 averageWordsPerMinute = 0;

    friend bool operator==(const UsageSummary&, const UsageSummary&) = default;
};

namespace json {
// Strict: the nine required fields must be there with the right types; optional keys may be
// missing or null; unknown keys are ignored.
template<> QJsonValue encode(const HistoryEntry& value);
template<> HistoryEntry decode<HistoryEntry>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HistoryStatus, {sovri::HistoryStatus::completed, "completed"},
                {sovri::HistoryStatus::failed, "failed"}, {sovri::HistoryStatus::cancelled, "cancelled"},
                {sovri::HistoryStatus::undone, "undone"})
