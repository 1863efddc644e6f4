#include "linux/platform/LinuxPermissionService.h"

#include "linux/accessibility/AccessibilityStatus.h"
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
    AccessibilityStatus& status = AccessibilityStatus::shared();
    return {.microphoneAvailable = std::move(microphoneAvailable),
            .accessibilityEnabled = [&status] { return status.authorized(); },
            .accessibilitySettled = [&status] { return status.settled(); },
            .readAccessibility = [&status] { return status.refresh(); },
            .enableAccessibility = [&status] { return status.enable(); },
            .followAccessibility =
                [&status](QObject* context, std::function<void(bool)> changed) {
                    QObject::connect(&status, &AccessibilityStatus::changed, context, std::move(changed));
                }};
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
    // The switch's reading comes back through the kept status; nothing waits for it here.
    if (prompt && m_probes.enableAccessibility)
        m_probes.enableAccessibility();
    return false;
}

QCoro::Task<bool> LinuxPermissionService::requestAccessibility()
{
    // Copies: the service may go while a reading is awaited.
    const Probes probes = m_probes;
    if (!probes.accessibilityEnabled)
        co_return false;
    if (probes.accessibilityEnabled())
        co_return true;
    // Asked before the first reading is in: that reading may already say yes.
    if (probes.accessibilitySettled && !probes.accessibilitySettled() && probes.readAccessibility) {
        QFuture<bool> reading = probes.readAccessibility();
        co_await reading;
        if (probes.accessibilityEnabled())
            co_return true;
    }
    if (!probes.enableAccessibility)
        co_return false;
    QFuture<bool> enabling = probes.enableAccessibility();
    co_await enabling;
    // Accessibility also needs XTest, which the reading back does not change.
    co_return probes.accessibilityEnabled();
}

void LinuxPermissionService::followAccessibility(QObject* context, std::function<void(bool)> changed)
{
    if (m_probes.followAccessibility)
        m_probes.followAccessibility(context, std::move(changed));
}

}  // namespace sovri
