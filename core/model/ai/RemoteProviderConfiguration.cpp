/*
 * Builds, checks, prints and converts the settings of the remote service. Both the constructor and
 * the preset fill gaps from the provider's defaults, while decoding assigns the stored fields
 * directly. The readiness check relies on the endpoint policy to decide whether the base address
 * may be used. Equality, hash and JSON form cover the same five fields, the key included; the
 * debug print replaces a non-empty key.
 */
#include "core/model/ai/RemoteProviderConfiguration.h"

#include "core/model/Hashing.h"
#include "core/model/ai/RemoteProviderEndpointPolicy.h"

#include <QDebugStateSaver>

namespace sovri {

// Inside the initialisers the bare names mean the parameters, so the optionals are tested and
// moved from before the members exist under those names.
RemoteProviderConfiguration::RemoteProviderConfiguration(RemoteProviderKind provider, std::optional<QString> baseURL,
                                                         std::optional<QString> modelIdentifier, QString apiKey,
                                                         RemoteContextSharing contextSharing)
    : provider(provider),
      baseURL(baseURL ? std::move(*baseURL) : defaultBaseURL(provider)),
      modelIdentifier(modelIdentifier ? std::move(*modelIdentifier) : defaultModelIdentifier(provider)),
      apiKey(std::move(apiKey)),
      contextSharing(contextSharing)
{
}

RemoteProviderConfiguration RemoteProviderConfiguration::preset(RemoteProviderKind provider, QString apiKey,
                                                                RemoteContextSharing contextSharing)
{
    // Two absent values select the defaults. For a provider without a default model, such as
    // openAI, the result has an empty model and is not ready until one is filled in.
    return RemoteProviderConfiguration(provider, std::nullopt, std::nullopt, std::move(apiKey), contextSharing);
}

bool RemoteProviderConfiguration::isReadyForUse() const
{
    // Trimming works on temporary copies, so the stored texts keep their spaces. An `insecure`
    // verdict counts as not ready, just like `invalid`.
    return !modelIdentifier.trimmed().isEmpty() && !apiKey.trimmed().isEmpty()
        && RemoteProviderEndpointPolicy::validate(baseURL) == RemoteProviderEndpointValidation::valid;
}

size_t qHash(const RemoteProviderConfiguration& value, size_t seed)
{
    // Keep this list in step with the fields, because the defaulted equality compares each of
    // them.
    return hashing::all(seed, value.provider, value.baseURL, value.modelIdentifier, value.apiKey,
                        value.contextSharing);
}

QDebug operator<<(QDebug debug, const RemoteProviderConfiguration& value)
{
    // Gives the caller's stream its own spacing settings back on return, since nospace() changes
    // them.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "RemoteProviderConfiguration(provider: " << json::caseName(value.provider)
                    << ", baseURL: " << value.baseURL << ", modelIdentifier: " << value.modelIdentifier
                    << ", apiKey: " << (value.apiKey.isEmpty() ? "\"\"" : "<redacted>")
                    << ", contextSharing: " << json::toCompactBytes(json::encode(value.contextSharing)).constData()
                    << ')';
    return debug;
}

namespace json {

template<> QJsonValue encode(const RemoteProviderConfiguration& value)
{
    return ObjectWriter()
        .set(QStringLiteral("provider"), value.provider)
        .set(QStringLiteral("baseURL"), value.baseURL)
        .set(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .set(QStringLiteral("apiKey"), value.apiKey)
        .set(QStringLiteral("contextSharing"), value.contextSharing);
}

// Strict, and not passed through the constructor: empty texts stay empty.
template<> RemoteProviderConfiguration decode<RemoteProviderConfiguration>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    // Starts out with the DeepSeek defaults; each of the five fields is then overwritten below, so
    // no default survives a complete read.
    RemoteProviderConfiguration configuration;
    configuration.provider = reader.required<RemoteProviderKind>(QStringLiteral("provider"));
    configuration.baseURL = reader.required<QString>(QStringLiteral("baseURL"));
    configuration.modelIdentifier = reader.required<QString>(QStringLiteral("modelIdentifier"));
    configuration.apiKey = reader.required<QString>(QStringLiteral("apiKey"));
    configuration.contextSharing = reader.required<RemoteContextSharing>(QStringLiteral("contextSharing"));
    return configuration;
}

}  // namespace json
}  // namespace sovri
