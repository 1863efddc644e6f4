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

namespace {

LinuxPermissionService::Probes liveProbes(std::function<bool()> microphoneAvailable)
{
    return {.microphoneAvailable = std::move(microphoneAvailable),
            .accessibilityEnabled = &AccessibilityPreflight::authorized,
            .enableAccessibility = [] { AccessibilityPreflight::enableAccessibilityBus(); }};
}

}  // namespace

LinuxPermissionService LinuxPermissionService::live(PulseAudioHardware& hardware)
{
    return LinuxPermissionService(liveProbes([&hardware] { return !hardware.inputDevices().isEmpty(); }));
}

LinuxPermissionService LinuxPermissionService::live(std::shared_ptr<PulseAudioHardware> hardware)
{
    return LinuxPermissionService(liveProbes([hardware] { return !hardware->inputDevices().isEmpty(); }));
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
