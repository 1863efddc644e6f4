#include "app/session/SessionTask.h"

namespace sovri {

SessionTask SessionTask::make()
{
    // User-interface thread only, like the session.
    static quint64 lastIdentity = 0;
    return {CancellationToken(), ++lastIdentity};
}

}  // namespace sovri
