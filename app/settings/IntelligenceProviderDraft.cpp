/*
 * Holds the editable copy of a remote provider's configuration and applies the form's rules to it.
 * The fields keep the raw text; configuration() trims it on the way out, and validationMessage()
 * judges that trimmed result, so the text checked is the text handed on. Address and provider
 * changes belong in updateBaseURL() and withProvider(), which decide what becomes of the key;
 * writing the fields directly skips that.
 */
#include "app/settings/IntelligenceProviderDraft.h"

#include "app/session/SessionHelpers.h"
#include "core/model/ai/RemoteProviderEndpointPolicy.h"

#include <QtCore/QtGlobal>

namespace sovri {

IntelligenceProviderDraft::IntelligenceProviderDraft(const RemoteProviderConfiguration& configuration)
    : provider(configuration.provider),
      baseURL(configuration.baseURL),
      modelIdentifier(configuration.modelIdentifier),
      apiKey(configuration.apiKey),
      contextSharing(configuration.contextSharing)
{
}

RemoteProviderConfiguration IntelligenceProviderDraft::configuration() const
{
    return trimmedRemoteProviderConfiguration(
        RemoteProviderConfiguration(provider, baseURL, modelIdentifier, apiKey, contextSharing));
}

std::optional<QString> IntelligenceProviderDraft::validationMessage() const
{
    const RemoteProviderConfiguration trimmed = configuration();
    // The first failure wins, in the order model, address, key: a draft with all three blank asks
    // for the model. Text of spaces alone is empty by now.
    if (trimmed.modelIdentifier.isEmpty())
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "请输入 Model ID。"));
    if (trimmed.baseURL.isEmpty())
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "请输入 API Base URL。"));
    switch (RemoteProviderEndpointPolicy::validate(trimmed.baseURL)) {
    case RemoteProviderEndpointValidation::invalid:
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "API Base URL 需要是完整的 HTTP 或 HTTPS 地址。"));
    case RemoteProviderEndpointValidation::insecure:
        return QStringLiteral(
            QT_TRANSLATE_NOOP("Localizable", "远程 API 需要使用 HTTPS；localhost 与 loopback 地址可以使用 HTTP。"));
    case RemoteProviderEndpointValidation::valid:
        break;
    }
    if (trimmed.apiKey.isEmpty())
        return QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "请输入 API Key。"));
    return std::nullopt;
}

bool IntelligenceProviderDraft::updateBaseURL(const QString& value)
{
    // The old origin has to be read before `baseURL` is overwritten, or both sides would always
    // match.
    const std::optional<QString> oldOrigin = RemoteProviderEndpointPolicy::credentialOrigin(baseURL);
    const std::optional<QString> newOrigin = RemoteProviderEndpointPolicy::credentialOrigin(value);
    baseURL = value;
    // Two addresses without an origin compare equal and keep the key. Gaining, losing or changing
    // the origin clears it, so a key entered for one origin is not carried over to another.
    if (apiKey.isEmpty() || oldOrigin == newOrigin)
        return false;
    apiKey.clear();
    return true;
}

IntelligenceProviderDraft IntelligenceProviderDraft::withProvider(RemoteProviderKind kind) const
{
    // Choosing the current provider again must not replace the typed texts with the preset.
    if (kind == provider)
        return *this;
    // Only the sharing switches carry over. This draft is unchanged, so the caller has to store
    // the returned one.
    return IntelligenceProviderDraft(RemoteProviderConfiguration::preset(kind, QString(), contextSharing));
}

}  // namespace sovri
