// The delivery probe and the paste of a given text into the focused application.
#include "app/session/AppSession.h"

#include "app/session/DeliveryProbe.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>
#include <QPointer>

namespace sovri {

namespace {

QCoro::Task<> pasteIntoFocusedApplication(QPointer<AppSession> self, AppDependencies dependencies, QString text)
{
    try {
        const CapturedContext context = co_await dependencies.context->captureCurrentContext();
        if (!self)
            co_return;
        if (context.isSecureField)
            throw SovriError::secureField();
        co_await dependencies.textDelivery->deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent);
    } catch (...) {
        if (self)
            self->setCurrentError(errorMessage(std::current_exception(),
                                               QCoreApplication::translate("Localizable", "文本写入失败")));
    }
}

}  // namespace

void AppSession::pasteText(QString text)
{
    if (text.isEmpty())
        return;
    pasteIntoFocusedApplication(QPointer<AppSession>(this), m_dependencies, std::move(text));
}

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

void AppSession::runDeliveryProbe()
{
    if (!m_deliveryProbeObserver)
        return;
    m_deliveryProbeObserver.reset();
    pasteText(m_lastResult);
}

}  // namespace sovri
