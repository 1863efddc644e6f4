#pragma once

#include "core/model/Json.h"
#include "core/model/ai/RemoteContextSharing.h"
#include "core/model/ai/RemoteProviderKind.h"

#include <QDebug>
#include <QString>

#include <optional>

namespace sovri {

// The settings of the remote service. The texts are stored as given (the settings window trims
// them first). In memory the record carries the whole API key; the preferences document keeps the
// key empty and the secret store holds it. The debug print redacts it.
struct RemoteProviderConfiguration {
    // The default configuration: DeepSeek's preset with no key and everything shared.
    RemoteProviderKind provider = RemoteProviderKind::deepSeek;
    QString baseURL = defaultBaseURL(RemoteProviderKind::deepSeek);
    QString modelIdentifier = defaultModelIdentifier(RemoteProviderKind::deepSeek);
    QString apiKey;
    RemoteContextSharing contextSharing;

    RemoteProviderConfiguration() = default;
    // An absent base address or model identifier takes the provider's default; a given text, even an
    // empty one, is kept exactly.
    RemoteProviderConfiguration(RemoteProviderKind provider, std::optional<QString> baseURL,
                                std::optional<QString> modelIdentifier, QString apiKey,
                                RemoteContextSharing contextSharing);
    // The provider's default base address and model.
    static RemoteProviderConfiguration preset(RemoteProviderKind provider, QString apiKey = {},
                                              RemoteContextSharing contextSharing = RemoteContextSharing::full());

    // A model and a key (trimmed, not empty) and a base address that validates as `valid`.
    bool isReadyForUse() const;

    friend bool operator==(const RemoteProviderConfiguration&, const RemoteProviderConfiguration&) = default;
};

size_t qHash(const RemoteProviderConfiguration& value, size_t seed = 0);

// Shows every field but the key, which appears as "<redacted>" (or as "" when empty).
QDebug operator<<(QDebug debug, const RemoteProviderConfiguration& value);

namespace json {
// The form keeps the `apiKey` field; whoever stores the document decides what it holds.
template<> QJsonValue encode(const RemoteProviderConfiguration& value);
template<> RemoteProviderConfiguration decode<RemoteProviderConfiguration>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
