// The session's faces of its capture notices, the delivery probe's arrival and the fixture capture.
#include "app/capture/CaptureNotices.h"
#include "app/session/AppSession.h"

namespace sovri {

void AppSession::pasteText(const QString& text) { m_captureNotices->pasteText(text); }

void AppSession::copyRecoveryTextAgain() { m_captureNotices->copyRecoveryTextAgain(); }

void AppSession::dismissRecoveryPresentation() { m_captureNotices->dismissRecoveryPresentation(); }

void AppSession::runDeliveryProbe() { m_captureNotices->deliveryProbeArrived(m_deliveryProbeObserver); }

// Builds a capture without any recording, set in a fixed application context. Translation gets the
// target language "en" while every other mode gets none, and the start time comes from the
// session's clock, so a clock handed in by a test decides it.
CaptureSession AppSession::makeFixtureCaptureSession(CaptureMode mode, IntelligenceMode intelligenceMode) const
{
    CapturedContext context;
    context.applicationName = QStringLiteral("Telegram");
    context.bundleIdentifier = QStringLiteral("org.telegram.desktop");
    return CaptureSession(QUuid::createUuid(), mode, m_clock->now(), std::move(context),
                          mode == CaptureMode::translation ? std::optional<QString>(QStringLiteral("en")) : std::nullopt,
                          intelligenceMode, std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace sovri
