/*
 * Maps the capture phase to an image name and keeps timed phases moving. applyPhase() is the entry
 * for a new phase and for a changed reduce-motion setting: it ends the old animation, shows a
 * first image and, where motion is allowed, schedules a step. Each step shows its image and
 * schedules the next, so an animation runs until applyPhase() or the destructor stops it.
 */
#include "app/tray/SovriMenuBarAnimator.h"


namespace sovri {

SovriMenuBarAnimator::SovriMenuBarAnimator(LinuxAccessibilitySettings* accessibility,
                                           std::unique_ptr<FrameScheduler> scheduler, QObject* parent)
    : QObject(parent),
      m_accessibility(accessibility ? accessibility : new LinuxAccessibilitySettings(this)),
      m_scheduler(scheduler ? std::move(scheduler) : FrameScheduler::precise()),
      m_reduceMotion(m_accessibility->reduceMotion())
{
    connect(m_accessibility, &LinuxAccessibilitySettings::changed, this, &SovriMenuBarAnimator::readReduceMotion);
}

SovriMenuBarAnimator::~SovriMenuBarAnimator()
{
    m_scheduler->cancel();
}

const QStringList& SovriMenuBarAnimator::processingFrames()
{
    static const QStringList frames = [] {
        QStringList names;
        for (int frame = 1; frame <= 4; ++frame)
            names << QStringLiteral("SovriMenuProcessing%1Template").arg(frame);
        return names;
    }();
    return frames;
}

void SovriMenuBarAnimator::readReduceMotion()
{
    // The signal may come without a change of this value; re-applying the phase then would
    // needlessly restart a running animation.
    if (!m_accessibility || m_accessibility->reduceMotion() == m_reduceMotion)
        return;
    m_reduceMotion = m_accessibility->reduceMotion();
    applyPhase();
}

void SovriMenuBarAnimator::applyPhase()
{
    // The new number disowns callbacks of the earlier animation, even if the scheduler still
    // delivers one after cancel().
    ++m_animation;
    m_scheduler->cancel();
    switch (m_phase) {
    case CapturePhase::listening:
        // The bright image shows at once and the first pulse dims it after 525 ms, so a full
        // bright and dim period takes 1050 ms.
        setAssetName(listeningAsset);
        if (!m_reduceMotion)
            scheduleStep(pulseInterval, &SovriMenuBarAnimator::pulse, 1);
        break;
    case CapturePhase::transcribing:
    case CapturePhase::enhancing:
    case CapturePhase::inserting:
        // The last frame doubles as the still image when motion is reduced.
        setAssetName(processingFrames().constLast());
        // The cycle's first frame follows at once, as soon as the event loop turns.
        if (!m_reduceMotion)
            scheduleStep(std::chrono::milliseconds(0), &SovriMenuBarAnimator::processingFrame, 0);
        break;
    case CapturePhase::failed:
        setAssetName(errorAsset);
        break;
    case CapturePhase::idle:
    case CapturePhase::success:
    case CapturePhase::cancelled:
        setAssetName(idleAsset);
        break;
    }
}

void SovriMenuBarAnimator::scheduleStep(std::chrono::milliseconds delay, void (SovriMenuBarAnimator::*step)(int),
                                        int argument)
{
    // Captured by value, so the callback compares the number from the time of scheduling with the
    // one current when it fires.
    const quint64 animation = m_animation;
    QPointer<SovriMenuBarAnimator> self(this);
    m_scheduler->schedule(delay, [self, animation, step, argument] {
        if (self && self->m_animation == animation)
            (self.data()->*step)(argument);
    });
}

void SovriMenuBarAnimator::pulse(int dim)
{
    setAssetName(dim ? listeningDimAsset : listeningAsset);
    // Passes the opposite state on: 1 becomes 0, and 0 becomes 1.
    scheduleStep(pulseInterval, &SovriMenuBarAnimator::pulse, !dim);
}

void SovriMenuBarAnimator::processingFrame(int frame)
{
    const QStringList& frames = processingFrames();
    setAssetName(frames.at(frame));
    // Frames 0 to 2 stay for 150 ms each and frame 3 for 150 + 300 = 450 ms, which makes a cycle
    // of 900 ms before it wraps to frame 0.
    const bool last = frame == frames.size() - 1;
    scheduleStep(last ? processingFrameInterval + processingCycleRest : processingFrameInterval,
                 &SovriMenuBarAnimator::processingFrame, last ? 0 : frame + 1);
}

void SovriMenuBarAnimator::setAssetName(const QString& name)
{
    if (name == m_assetName)
        return;
    m_assetName = name;
    emit assetNameChanged();
}

}  // namespace sovri
