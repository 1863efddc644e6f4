// The session's capture entry points: each forwards to the capture controller.
#include "app/session/AppSession.h"

#include "app/capture/CaptureController.h"

namespace sovri {

void AppSession::toggleCapture(const QString& mode)
{
    // A name that matches no capture mode is ignored: parsed is empty and the controller is never
    // called.
    if (const std::optional<CaptureMode> parsed = json::caseNamed<CaptureMode>(mode))
        m_capture->toggleCapture(*parsed);
}

void AppSession::toggleCapture(CaptureMode mode)
{
    m_capture->toggleCapture(mode);
}

void AppSession::cancelCapture(bool resetHotkeyState)
{
    m_capture->cancelCapture(resetHotkeyState);
}

void AppSession::finishCapture()
{
    m_capture->finishCapture();
}

void AppSession::enterHandsFreeMode(const QString& mode)
{
    if (const std::optional<CaptureMode> parsed = json::caseNamed<CaptureMode>(mode))
        m_capture->enterHandsFreeMode(*parsed);
}

// Can be called with no observation running. The handle is dropped after the cancel, so a second
// call finds nothing to cancel and a later observation starts from an empty slot.
void AppSession::cancelDeliveredTextObservation()
{
    if (m_deliveredTextObservationTask)
        m_deliveredTextObservationTask->cancel();
    m_deliveredTextObservationTask.reset();
}

}  // namespace sovri
