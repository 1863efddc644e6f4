#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

// The tone instruction for one application. Its identity is the bundle identifier, so a list holds
// at most one profile per application.
struct AppToneProfile {
    QString bundleIdentifier{};
    QString applicationName{};  // shown in the tone list
    QString instruction{};      // in the user's words, applied as stored
    bool enabled = true;      // a disabled profile stays in the list and is skipped

    const QString& id() const { return bundleIdentifier; }

    friend bool operator==(const AppToneProfile&, const AppToneProfile&) = default;
};

size_t qHash(const AppToneProfile& value, size_t seed = 0);

namespace json {
template<> QJsonValue encode(const AppToneProfile& value);
template<> AppToneProfile decode<AppToneProfile>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
