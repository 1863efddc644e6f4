#include "linux/platform/LinuxPermissionService.h"

#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/pulseaudio/PulseAudioHardware.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace sovri {

LinuxPermissionService::LinuxPermissionService(Probes probes)
    : m_probes(std::move(probes))
{
}

LinuxPermissionService LinuxPermissionService::live(PulseAudioHardware& hardware)
{
    return LinuxPermissionService({.microphoneAvailable = [&hardware] { return !hardware.inputDevices().isEmpty(); },
                                   .accessibilityEnabled = &AccessibilityPreflight::authorized,
                                   .enableAccessibility = [] { AccessibilityPreflight::enableAccessibilityBus(); }});
}

QCoro::Task<bool> LinuxPermissionService::microphoneAuthorized()
{
    const auto probe = m_probes.microphoneAvailable;
    if (!probe)
        co_return false;
    QFuture<bool> probing = QtConcurrent::run([probe] { return probe(); });
    const bool available = co_await probing;
    co_return available;
}

QCoro::Task<bool> LinuxPermissionService::requestMicrophone()
{
    // Nothing to ask the user: the answer is whether a microphone can be used now.
    return microphoneAuthorized();
}

bool LinuxPermissionService::accessibilityAuthorized(bool prompt)
{
    if (m_probes.accessibilityEnabled && m_probes.accessibilityEnabled())
        return true;
    if (prompt && m_probes.enableAccessibility)
        m_probes.enableAccessibility();
    return false;
}

}  // namespace sovri
