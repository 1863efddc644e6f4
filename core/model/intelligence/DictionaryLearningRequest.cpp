/*
 * Clips the texts of a learning request while it is being constructed, so later readers can rely
 * on the limits without measuring again.
 */
#include "core/model/intelligence/DictionaryLearningRequest.h"

#include "core/text/GraphemeClusters.h"

namespace sovri {

namespace {

// Keeps an absent text absent, so it stays distinct from one that is present but empty.
std::optional<QString> first(const std::optional<QString>& text, qsizetype n)
{
    if (!text)
        return std::nullopt;
    return GraphemeClusters::first(*text, n);
}

}  // namespace

// A span of 300 characters keeps its first 256. A context of 200 before the span loses its first
// 40 and keeps the last 160, while the context after it keeps its first 160. The limits count
// grapheme clusters, so a clipped string's size() in UTF-16 units can exceed them.
DictionaryLearningRequest::DictionaryLearningRequest(IntelligenceMode mode,
                                                     std::optional<RemoteProviderConfiguration> remoteProvider,
                                                     const QString& originalSpan, const QString& correctedSpan,
                                                     const std::optional<QString>& contextBefore,
                                                     const std::optional<QString>& contextAfter,
                                                     const QString& applicationName,
                                                     const std::optional<QString>& bundleIdentifier)
    : m_mode(mode),
      m_remoteProvider(std::move(remoteProvider)),
      m_originalSpan(GraphemeClusters::first(originalSpan, maximumSpanCharacters)),
      m_correctedSpan(GraphemeClusters::first(correctedSpan, maximumSpanCharacters)),
      m_contextBefore(contextBefore ? std::optional(GraphemeClusters::last(*contextBefore, maximumContextCharacters))
                                    : std::nullopt),
      m_contextAfter(first(contextAfter, maximumContextCharacters)),
      m_applicationName(GraphemeClusters::first(applicationName, maximumApplicationNameCharacters)),
      m_bundleIdentifier(first(bundleIdentifier, maximumBundleIdentifierCharacters))
{
}

}  // namespace sovri
