// The status of the speech resources of the recognition language and their preparation.
#include "app/session/AppSession.h"

namespace sovri {

QCoro::Task<> AppSession::refreshSpeechResourceStatus(bool cancellingPreparation)
{
    Q_UNUSED(cancellingPreparation);
    co_return;
}

void AppSession::prepareSpeechResources() {}

}  // namespace sovri
