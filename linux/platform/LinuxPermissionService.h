#pragma once

#include "core/contracts/PermissionChecking.h"

#include <QFuture>

#include <functional>
#include <memory>

namespace sovri {

class PulseAudioHardware;

// Microphone and accessibility as this desktop grants them. There is no consent prompt for the
// microphone: it may be used when the sound server is reachable and offers a source, so asking
// answers the same. Accessibility is the session's assistive-technology switch
// (org.a11y.Status.IsEnabled on the session bus) together with XTest for synthetic keys, read from
// AccessibilityStatus's kept answer; when the user asks, the switch is turned on and read back.
class LinuxPermissionService final : public PermissionChecking {
public:
    struct Probes {
        std::function<bool()> microphoneAvailable{};   // a source exists; may block briefly
        std::function<bool()> accessibilityEnabled{};  // at once, on the calling thread
        // Whether the first answer of accessibilityEnabled is in; absent: always.
        std::function<bool()> accessibilitySettled{};
        // Reads accessibility again off the calling thread; completes with the answer.
        std::function<QFuture<bool>()> readAccessibility{};
        // Switches it on off the calling thread; completes with the answer read back.
        std::function<QFuture<bool>()> enableAccessibility{};
        std::function<void(QObject*, std::function<void(bool)>)> followAccessibility{};
    };

    explicit LinuxPermissionService(Probes probes);
    // The live answers: accessibility from the desktop's kept status (XTest and the session's
    // accessibility switch), the microphone from the sound server's microphones (sources that are
    // not monitors). `hardware` must outlive the service.
    static LinuxPermissionService live(PulseAudioHardware& hardware);
    // The same, sharing the hardware with the services that hold it too.
    static LinuxPermissionService live(std::shared_ptr<PulseAudioHardware> hardware);

    // Run the microphone probe on a pool thread.
    QCoro::Task<bool> microphoneAuthorized() override;
    QCoro::Task<bool> requestMicrophone() override;
    bool accessibilityAuthorized(bool prompt) override;
    QCoro::Task<bool> requestAccessibility() override;
    void followAccessibility(QObject* context, std::function<void(bool)> changed) override;

private:
    Probes m_probes;
};

}  // namespace sovri
