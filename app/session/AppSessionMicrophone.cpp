// The microphone list and the microphone level test of the onboarding's speech step.
#include "app/session/AppSession.h"

#include "app/localization/SourceText.h"
#include "core/async/CancellationError.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

// A level is shown between 0 and 1; what is not a number shows as silence.
float clampedLevel(float level)
{
    // Not-a-number needs its own test: comparisons with it are false, so std::min would hand it
    // through. For example -0.2 gives 0, 0.4 stays and 1.7 gives 1.
    if (std::isnan(level) || level < 0)
        return 0;
    return std::min(level, 1.0f);
}

// Ends one tester session; the stop never fails the caller. Holds the tester, not the session.
QCoro::Task<> stopMicrophoneTestSession(std::shared_ptr<MicrophoneLevelTesting> tester, QUuid sessionID)
{
    try {
        co_await tester->stop(sessionID);
    } catch (...) {
    }
}

}  // namespace

// Publishes the fresh list first and then checks the saved microphone against that same list.
QCoro::Task<> AppSession::refreshAudioInputDevices()
{
    const QPointer<AppSession> self(this);
    const std::shared_ptr<MicrophoneLevelTesting> tester = m_dependencies.microphoneTest;
    QList<AudioInputDevice> devices = co_await tester->availableInputDevices();
    if (!self)
        co_return;
    setAudioInputDevices(devices);
    forgetUnlistedMicrophone(devices);
}

// Starts the refresh and returns at once. The result arrives through the device list, not through
// this call.
void AppSession::refreshAudioInputDevicesFromView()
{
    refreshAudioInputDevices();
}

void AppSession::forgetUnlistedMicrophone(const QList<AudioInputDevice>& devices)
{
    // An empty list proves nothing (the sound server may not be up yet), so it clears nothing.
    const std::optional<QString> saved = m_preferences.microphoneDeviceUID;
    if (!saved || devices.isEmpty())
        return;
    const bool listed = std::any_of(devices.cbegin(), devices.cend(),
                                    [&](const AudioInputDevice& device) { return device.uid() == *saved; });
    if (listed)
        return;
    // Reached only when a non-empty list lacks the saved device: with "mic-2" saved and only
    // "mic-1" listed, the choice is dropped and the change is saved.
    modifyPreferences([](UserPreferences& preferences) { preferences.microphoneDeviceUID.reset(); });
    savePreferences();
}

void AppSession::startMicrophoneTest()
{
    // A test may start only while no capture is running. Any phase not named here is refused, and
    // a test already running is then left untouched.
    switch (m_phase) {
    case CapturePhase::idle:
    case CapturePhase::success:
    case CapturePhase::failed:
    case CapturePhase::cancelled:
        break;
    default:
        setOnboardingMicrophoneTestError(key(QT_TRANSLATE_NOOP("Localizable", "请先结束当前录音")));
        return;
    }
    // The generation marks one run. It replaces the old one before the old task is cancelled, so
    // when the old run wakes it finds a foreign generation and leaves the shared fields alone.
    const QUuid generation = QUuid::createUuid();
    // Takes the old session's ID out of the field and hands it to the new run, which stops that
    // session before it starts its own.
    const std::optional<QUuid> previous = std::exchange(m_microphoneTestSessionID, std::nullopt);
    m_microphoneTestGeneration = generation;
    if (m_microphoneTestTask)
        m_microphoneTestTask->cancel();
    setOnboardingMicrophoneLevel(0);
    setOnboardingMicrophoneTestPassed(false);
    setOnboardingMicrophoneTestError(std::nullopt);
    setOnboardingMicrophoneTestRunning(true);
    const SessionTask task = SessionTask::make();
    m_microphoneTestTask = task;
    runMicrophoneTest(this, previous, generation, task);
}

// Runs one test from permission to end of stream. Shared fields belong to the run whose generation
// is current, and that is checked again after the waits, because a new start or a stop can happen
// during any of them.
QCoro::Task<> AppSession::runMicrophoneTest(QPointer<AppSession> self, std::optional<QUuid> previousSessionID,
                                            QUuid generation, SessionTask task)
{
    if (!self)
        co_return;
    const std::shared_ptr<MicrophoneLevelTesting> tester = self->m_dependencies.microphoneTest;
    const std::shared_ptr<PermissionChecking> permissions = self->m_dependencies.permissions;
    // The captured references point into this coroutine's frame, so the check stays valid across
    // waits. It fails once the session is gone, the generation has changed or the token is
    // cancelled.
    const auto isCurrent = [&] {
        return self && self->m_microphoneTestGeneration == generation && !task.token.isCancelled();
    };
    // One tester session at a time: the replaced run's first.
    if (previousSessionID)
        co_await stopMicrophoneTestSession(tester, *previousSessionID);
    if (!self)
        co_return;
    const bool authorized = co_await permissions->microphoneAuthorized();
    if (!self)
        co_return;
    // Set even if this run has been replaced meanwhile, since the permission does not depend on
    // the run.
    self->setMicrophonePermission(authorized);
    if (!authorized) {
        // finishMicrophoneTest compares the generation itself, so an outdated run changes nothing
        // here.
        self->finishMicrophoneTest(generation, key(QT_TRANSLATE_NOOP("Localizable", "请先开启麦克风权限")));
        co_return;
    }

    std::optional<MicrophoneLevelTestSession> session;
    std::exception_ptr failure;
    try {
        session = co_await tester->start(self->m_preferences.microphoneDeviceUID);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self)
            co_return;
        // A cancelled start ends the test without a message, while any other failure is shown.
        if (CancellationError::isHeldBy(failure))
            self->finishMicrophoneTest(generation, std::nullopt);
        else
            self->finishMicrophoneTest(generation,
                                       errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "麦克风测试错误"))));
        co_return;
    }
    const QUuid sessionID = session->id;
    // A stop that came while the start was pending found no ID to stop, because it is stored only
    // below. The run must therefore end the session it has just received.
    if (!isCurrent()) {
        co_await stopMicrophoneTestSession(tester, sessionID);
        co_return;
    }
    // From here on stopMicrophoneTest and startMicrophoneTest can find the session and end it.
    self->m_microphoneTestSessionID = sessionID;

    std::exception_ptr streamFailure;
    for (;;) {
        std::optional<float> level;
        try {
            level = co_await session->levels.next(task.token);
        } catch (...) {
            streamFailure = std::current_exception();
        }
        // The level is empty both at the end of the stream and after a failed read, so either one
        // leaves the loop.
        if (!level || !isCurrent())
            break;
        const float shown = clampedLevel(*level);
        self->setOnboardingMicrophoneLevel(shown);
        // One level at or above the threshold is enough. Quieter levels afterwards do not take the
        // pass back.
        if (shown >= microphoneTestPassLevel)
            self->setOnboardingMicrophoneTestPassed(true);
    }
    // A replaced or stopped run's failure is nobody's business any more.
    if (streamFailure && !CancellationError::isHeldBy(streamFailure) && isCurrent())
        self->setOnboardingMicrophoneTestError(
            errorMessage(streamFailure, key(QT_TRANSLATE_NOOP("Localizable", "麦克风测试错误"))));
    // Runs for a replaced run too, so the tester may be asked twice to stop the same ID: here and
    // by whoever took over.
    co_await stopMicrophoneTestSession(tester, sessionID);
    // The fields may by now hold the ID and task of a newer run, which this one must not clear.
    if (!self || self->m_microphoneTestGeneration != generation)
        co_return;
    self->m_microphoneTestSessionID.reset();
    self->m_microphoneTestTask.reset();
    self->setOnboardingMicrophoneTestRunning(false);
}

// Ends a run that never reached its stream. Callers pass their own copy of the generation, so the
// reference stays valid when the member is reset. The passed flag is not touched.
void AppSession::finishMicrophoneTest(const QUuid& generation, std::optional<QString> message)
{
    if (m_microphoneTestGeneration != generation)
        return;
    m_microphoneTestGeneration.reset();
    m_microphoneTestSessionID.reset();
    m_microphoneTestTask.reset();
    setOnboardingMicrophoneTestRunning(false);
    setOnboardingMicrophoneLevel(0);
    setOnboardingMicrophoneTestError(std::move(message));
}

void AppSession::stopMicrophoneTest(bool resetsResult)
{
    const std::optional<QUuid> sessionID = std::exchange(m_microphoneTestSessionID, std::nullopt);
    // With no generation set, the running coroutine no longer counts as current, and the cancelled
    // token ends its wait for the next level.
    m_microphoneTestGeneration.reset();
    if (m_microphoneTestTask)
        m_microphoneTestTask->cancel();
    m_microphoneTestTask.reset();
    setOnboardingMicrophoneTestRunning(false);
    setOnboardingMicrophoneLevel(0);
    // With `false` the pass mark and the message remain visible after the test has ended.
    if (resetsResult) {
        setOnboardingMicrophoneTestPassed(false);
        setOnboardingMicrophoneTestError(std::nullopt);
    }
    // In the background, holding the tester only: it completes even once the session is gone.
    if (sessionID)
        stopMicrophoneTestSession(m_dependencies.microphoneTest, *sessionID);
}

}  // namespace sovri
