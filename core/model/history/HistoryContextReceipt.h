#pragma once

#include "core/model/Json.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/capture/CapturedContext.h"
#include "core/model/dictionary/DictionaryEntry.h"

#include <QList>
#include <QSet>

#include <array>
#include <optional>

namespace sovri {

// A kind of context a capture can collect and may send to a model.
enum class HistoryContextCategory { application, windowTitle, nearbyText, selectedText, dictionary, tone };

inline size_t qHash(HistoryContextCategory value, size_t seed = 0) { return ::qHash(int(value), seed); }

// Which kinds of context a capture had, and which of them left the machine.
struct HistoryContextReceipt {
    static constexpr std::array allCategories{
        HistoryContextCategory::application, HistoryContextCategory::windowTitle,
        HistoryContextCategory::nearbyText,  HistoryContextCategory::selectedText,
        HistoryContextCategory::dictionary,  HistoryContextCategory::tone,
    };

    QSet<HistoryContextCategory> capturedCategories{};
    QSet<HistoryContextCategory> remoteSharedCategories{};  // a subset of capturedCategories

    // The receipt of one capture. Captured: the application always, and each other category whose
    // content is non-empty (nothing trimmed; the dictionary counts only entries that are not
    // snippets). Shared: only for a remote result of a capture that carried a provider
    // configuration, the captured categories whose sharing switch is on.
    static HistoryContextReceipt forCapture(const CapturedContext& context, const QList<DictionaryEntry>& dictionary,
                                            const std::optional<QString>& toneInstruction, bool processedRemotely,
                                            const std::optional<RemoteProviderConfiguration>& remoteProvider);

    friend bool operator==(const HistoryContextReceipt&, const HistoryContextReceipt&) = default;
};

size_t qHash(const HistoryContextReceipt& value, size_t seed = 0);

namespace json {
// Each set as an array of case names, written in case order; repeated names collapse on reading.
template<> QJsonValue encode(const HistoryContextReceipt& value);
template<> HistoryContextReceipt decode<HistoryContextReceipt>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::HistoryContextCategory, {sovri::HistoryContextCategory::application, "application"},
                {sovri::HistoryContextCategory::windowTitle, "windowTitle"},
                {sovri::HistoryContextCategory::nearbyText, "nearbyText"},
                {sovri::HistoryContextCategory::selectedText, "selectedText"},
                {sovri::HistoryContextCategory::dictionary, "dictionary"},
                {sovri::HistoryContextCategory::tone, "tone"})
