#pragma once

#include "core/model/Json.h"

#include <QString>

#include <optional>

namespace sovri {

enum class LanguageResourceState {
    ready,
    available,    // supported, not installed yet
    downloading,
    unsupported,
    failed,       // preparing failed, or the state could not be determined
};

// The state of the on-device speech resources of one recognition language.
struct LanguageResourceStatus {
    LanguageResourceState state = LanguageResourceState::unsupported;
    QString sourceLanguageIdentifier;  // for example "zh_CN"
    std::optional<QString> targetLanguageIdentifier;  // only for resources of a language pair
    QString message;

    bool operator==(const LanguageResourceStatus&) const = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::LanguageResourceState,
                {sovri::LanguageResourceState::ready, "ready"},
                {sovri::LanguageResourceState::available, "available"},
                {sovri::LanguageResourceState::downloading, "downloading"},
                {sovri::LanguageResourceState::unsupported, "unsupported"},
                {sovri::LanguageResourceState::failed, "failed"})

namespace sovri::json {

template<> QJsonValue encode(const LanguageResourceStatus& value);
template<> LanguageResourceStatus decode<LanguageResourceStatus>(const QJsonValue& value);

}  // namespace sovri::json
