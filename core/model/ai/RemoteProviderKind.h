#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

enum class RemoteProviderKind { deepSeek, openAI, gemini, custom };

// Label of the provider pickers ("DeepSeek", "OpenAI", "Gemini", "Custom").
QString displayName(RemoteProviderKind kind);
// The provider's public OpenAI-compatible base address; empty for custom.
QString defaultBaseURL(RemoteProviderKind kind);
// Only DeepSeek names a default model.
QString defaultModelIdentifier(RemoteProviderKind kind);

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::RemoteProviderKind, {sovri::RemoteProviderKind::deepSeek, "deepSeek"},
                {sovri::RemoteProviderKind::openAI, "openAI"}, {sovri::RemoteProviderKind::gemini, "gemini"},
                {sovri::RemoteProviderKind::custom, "custom"})
