/*
 * Provides defaults for speech services whose resources need no preparation: the status is ready
 * at once and prewarming does nothing.
 */
#include "core/contracts/SpeechTranscribing.h"

#include <QCoreApplication>

namespace sovri {

QCoro::Task<LanguageResourceStatus> SpeechTranscribing::resourceStatus(QString localeIdentifier)
{
    co_return LanguageResourceStatus{
        .state = LanguageResourceState::ready,
        .sourceLanguageIdentifier = localeIdentifier,
        .targetLanguageIdentifier = std::nullopt,
        .message = QCoreApplication::translate("Localizable", "语音资源已准备"),
    };
}

QCoro::Task<LanguageResourceStatus> SpeechTranscribing::prepareResources(QString localeIdentifier)
{
    // The call is virtual, so a service that overrides only resourceStatus has its own answer
    // returned here too.
    co_return co_await resourceStatus(std::move(localeIdentifier));
}

QCoro::Task<> SpeechTranscribing::prewarmAudioInput(std::optional<QString>) { co_return; }

}  // namespace sovri
