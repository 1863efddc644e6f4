#pragma once

#include "app/tray/FrameScheduler.h"
#include "core/model/capture/CaptureMode.h"
#include "linux/desktop/LinuxAccessibilitySettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace sovri {

// Turns the capture phase into the name of the tray image to show and runs its timed frames:
// listening pulses between a bright and a dim image, processing cycles through four frames,
// failed and idle stand still, and so does everything while motion is reduced. The owner stores
// the phase and calls applyPhase(); a change of the reduce-motion setting re-applies the phase.
// Used on the user-interface thread only.
class SovriMenuBarAnimator final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString assetName READ assetName NOTIFY assetNameChanged)

public:
    static inline const QString idleAsset = QStringLiteral("SovriMenuIdleTemplate");
    static inline const QString listeningAsset = QStringLiteral("SovriMenuListeningTemplate");
    static inline const QString listeningDimAsset = QStringLiteral("SovriMenuListeningDimTemplate");
    static inline const QString errorAsset = QStringLiteral("SovriMenuErrorTemplate");
    static constexpr std::chrono::milliseconds pulseInterval{525};
    static constexpr std::chrono::milliseconds processingFrameInterval{150};
    // The extra rest after the last processing frame, before the cycle starts again.
    static constexpr std::chrono::milliseconds processingCycleRest{300};

    // Reads reduce motion from `accessibility` (an own instance when null) and follows it; waits
    // go through `scheduler` (a precise single-shot timer when null).
    explicit SovriMenuBarAnimator(LinuxAccessibilitySettings* accessibility = nullptr,
                                  std::unique_ptr<FrameScheduler> scheduler = nullptr, QObject* parent = nullptr);
    ~SovriMenuBarAnimator() override;

    const QString& assetName() const { return m_assetName; }
    CapturePhase phase() const { return m_phase; }
    void setPhase(CapturePhase phase) { m_phase = phase; }
    bool reduceMotion() const { return m_reduceMotion; }
    LinuxAccessibilitySettings& accessibility() const { return *m_accessibility; }

    // Ends the running animation and shows the stored phase afresh, even when it is unchanged.
    void applyPhase();

    // "SovriMenuProcessing1Template" to "…4Template".
    static const QStringList& processingFrames();

signals:
    // Only when the name differs from the one before.
    void assetNameChanged();

private:
    void setAssetName(const QString& name);
    void readReduceMotion();
    void scheduleStep(std::chrono::milliseconds delay, void (SovriMenuBarAnimator::*step)(int), int argument);
    void pulse(int dim);
    void processingFrame(int frame);

    QPointer<LinuxAccessibilitySettings> m_accessibility;
    std::unique_ptr<FrameScheduler> m_scheduler;
    QString m_assetName = idleAsset;
    CapturePhase m_phase = CapturePhase::idle;
    bool m_reduceMotion = false;
    // Counts applyPhase() calls: a step of an earlier animation that still fires is dropped, so no
    // stale frame replaces what a later phase shows.
    quint64 m_animation = 0;
};

}  // namespace sovri
