// The settings window's operations that only its views call: permissions and speech resources read
// again without waiting, and the notice the shortcut sheet takes over.
#include "app/session/AppSession.h"

namespace sovri {

void AppSession::refreshPermissionsFromView(bool prompt)
{
    [](QPointer<AppSession> self, bool prompt) -> QCoro::Task<> {
        if (!self)
            co_return;
        co_await self->refreshPermissions(prompt);
        // The switch was just turned on: the reading that follows sees it.
        if (self && prompt && !self->accessibilityPermission())
            co_await self->refreshPermissions(false);
    }(this, prompt);
}

void AppSession::refreshSpeechResourceStatusFromView()
{
    [](QPointer<AppSession> self) -> QCoro::Task<> {
        if (self)
            co_await self->refreshSpeechResourceStatus(false);
    }(this);
}

QString AppSession::takeCurrentError()
{
    const QString text = m_currentError.value_or(QString()).trimmed();
    setCurrentError(std::nullopt);
    return text;
}

}  // namespace sovri
