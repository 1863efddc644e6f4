/*
 * Maps each provider to its label, base address and model. RemoteProviderConfiguration takes its
 * defaults from the last two.
 */
#include "core/model/ai/RemoteProviderKind.h"

namespace sovri {

QString displayName(RemoteProviderKind kind)
{
    // There is no default label, so compilers can warn when a new provider is not handled.
    switch (kind) {
    case RemoteProviderKind::deepSeek: return QStringLiteral("DeepSeek");
    case RemoteProviderKind::openAI: return QStringLiteral("OpenAI");
    case RemoteProviderKind::gemini: return QStringLiteral("Gemini");
    case RemoteProviderKind::custom: return QStringLiteral("Custom");
    }
    return {};
}

QString defaultBaseURL(RemoteProviderKind kind)
{
    switch (kind) {
    case RemoteProviderKind::deepSeek: return QStringLiteral("https://api.deepseek.com");
    case RemoteProviderKind::openAI: return QStringLiteral("https://api.openai.com/v1");
    case RemoteProviderKind::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com/v1beta/openai");
    case RemoteProviderKind::custom: return {};
    }
    return {};
}

QString defaultModelIdentifier(RemoteProviderKind kind)
{
    // An empty result leaves a preset not ready until a model is chosen.
    return kind == RemoteProviderKind::deepSeek ? QStringLiteral("deepseek-flash") : QString();
}

}  // namespace sovri
