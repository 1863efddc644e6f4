// The start-up sequence, the permission refresh and the system presentation.
#include "app/session/AppSession.h"

namespace sovri {

QCoro::Task<> AppSession::start()
{
    co_return;
}

QCoro::Task<> AppSession::refreshPermissions(bool prompt)
{
    Q_UNUSED(prompt);
    co_return;
}

void AppSession::applySystemPreferences() {}

void AppSession::reconcileLoginItemAfterMigration() {}

QCoro::Task<> AppSession::refreshDayAndPermissions()
{
    co_return;
}

}  // namespace sovri
