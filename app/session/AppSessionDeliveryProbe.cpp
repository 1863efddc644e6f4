// The delivery probe's subscription; what its arrival does is app/capture/AppSessionNotices.cpp's.
#include "app/session/AppSession.h"

#include "app/session/DeliveryProbe.h"

#include <QCoreApplication>
#include <QPointer>

namespace sovri {

void AppSession::startDeliveryProbe() { startDeliveryProbe(QCoreApplication::arguments()); }

void AppSession::startDeliveryProbe(const QStringList& arguments)
{
    const std::optional<DeliveryProbeRequest> request = deliveryProbeRequest(arguments);
    if (!request)
        return;
    setLastResult(request->probeText);
    // The signal arrives on this thread; the paste runs afterwards, in order with the session's
    // other work, and only for the first signal: the registration goes with it.
    QPointer<AppSession> self(this);
    m_deliveryProbeObserver = std::make_shared<DeliveryProbeObserver>(request->notificationName, [self] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->runDeliveryProbe();
                },
                Qt::QueuedConnection);
    });
}

}  // namespace sovri
