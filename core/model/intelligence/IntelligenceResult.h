#pragma once

#include "core/model/Json.h"
#include "core/model/ai/IntelligenceMode.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace sovri {

// What to do with a result's text.
enum class IntelligenceDisposition { insert, replaceSelection, showAnswer, openURL };

// The answer to an IntelligenceRequest, kept as given.
struct IntelligenceResult {
    QString text{};
    IntelligenceDisposition disposition = IntelligenceDisposition::insert;
    std::optional<QUrl> url{};  // for openURL
    QString modelIdentifier{};
    IntelligenceResultSource source = IntelligenceResultSource::raw;

    friend bool operator==(const IntelligenceResult&, const IntelligenceResult&) = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::IntelligenceDisposition, {sovri::IntelligenceDisposition::insert, "insert"},
                {sovri::IntelligenceDisposition::replaceSelection, "replaceSelection"},
                {sovri::IntelligenceDisposition::showAnswer, "showAnswer"},
                {sovri::IntelligenceDisposition::openURL, "openURL"})
