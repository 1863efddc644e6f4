/*
 * Picks the tone for a capture and stores the capture's parameters. toneFor() is a separate static
 * step: the constructor takes its two results as plain arguments and does not check that they
 * belong to the context.
 */
#include "core/model/capture/CaptureSession.h"

#include "core/model/Hashing.h"

namespace sovri {

CaptureSession::Tone CaptureSession::toneFor(const CapturedContext& context, const QList<AppToneProfile>& profiles,
                                             const QString& defaultToneInstruction)
{
    if (context.bundleIdentifier) {
        for (const AppToneProfile& profile : profiles) {
            // The list order decides between duplicate profiles. A match ends the search even if
            // its instruction is blank, so the default tone is not consulted then.
            if (profile.enabled && profile.bundleIdentifier == *context.bundleIdentifier)
                return {profile.instruction, profile.applicationName};
        }
    }
    const QString trimmed = defaultToneInstruction.trimmed();
    // The absent second value tells the caller that no profile matched.
    return {trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed), std::nullopt};
}

CaptureSession::CaptureSession(QUuid id, CaptureMode mode, QDateTime startedAt, CapturedContext context,
                               std::optional<QString> targetLanguage, IntelligenceMode intelligenceMode,
                               std::optional<RemoteProviderConfiguration> remoteProvider,
                               std::optional<QString> toneInstruction,
                               std::optional<QString> toneProfileApplicationName)
    : m_id(id),
      m_mode(mode),
      m_startedAt(std::move(startedAt)),
      m_context(std::move(context)),
      m_targetLanguage(std::move(targetLanguage)),
      m_intelligenceMode(intelligenceMode),
      m_remoteProvider(std::move(remoteProvider)),
      m_toneInstruction(std::move(toneInstruction)),
      m_toneProfileApplicationName(std::move(toneProfileApplicationName))
{
}

size_t qHash(const CaptureSession& value, size_t seed)
{
    // Goes through the accessors because the function is not a friend. It covers all nine members,
    // as the defaulted equality does.
    return hashing::all(seed, value.id(), value.mode(), value.startedAt(), value.context(), value.targetLanguage(),
                        value.intelligenceMode(), value.remoteProvider(), value.toneInstruction(),
                        value.toneProfileApplicationName());
}

}  // namespace sovri
