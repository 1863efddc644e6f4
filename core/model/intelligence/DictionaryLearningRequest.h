#pragma once

#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteProviderConfiguration.h"

#include <QString>

#include <optional>

namespace sovri {

// One user correction sent to a language model to learn dictionary entries. The constructor
// clips every text to its limit in user-perceived characters, never splitting one; the context
// before the span keeps its end, the one next to the span. Nothing else is changed.
class DictionaryLearningRequest {
public:
    static constexpr qsizetype maximumSpanCharacters = 256;
    static constexpr qsizetype maximumContextCharacters = 160;
    static constexpr qsizetype maximumApplicationNameCharacters = 128;
    static constexpr qsizetype maximumBundleIdentifierCharacters = 255;

    DictionaryLearningRequest(IntelligenceMode mode, std::optional<RemoteProviderConfiguration> remoteProvider,
                              const QString& originalSpan, const QString& correctedSpan,
                              const std::optional<QString>& contextBefore, const std::optional<QString>& contextAfter,
                              const QString& applicationName, const std::optional<QString>& bundleIdentifier);

    IntelligenceMode mode() const { return m_mode; }
    const std::optional<RemoteProviderConfiguration>& remoteProvider() const { return m_remoteProvider; }
    const QString& originalSpan() const { return m_originalSpan; }    // as delivered
    const QString& correctedSpan() const { return m_correctedSpan; }  // as the user corrected it
    const std::optional<QString>& contextBefore() const { return m_contextBefore; }
    const std::optional<QString>& contextAfter() const { return m_contextAfter; }
    const QString& applicationName() const { return m_applicationName; }
    const std::optional<QString>& bundleIdentifier() const { return m_bundleIdentifier; }

    friend bool operator==(const DictionaryLearningRequest&, const DictionaryLearningRequest&) = default;

private:
    IntelligenceMode m_mode;
    std::optional<RemoteProviderConfiguration> m_remoteProvider;
    QString m_originalSpan;
    QString m_correctedSpan;
    std::optional<QString> m_contextBefore;
    std::optional<QString> m_contextAfter;
    QString m_applicationName;
    std::optional<QString> m_bundleIdentifier;
};

}  // namespace sovri
