#pragma once

#include "core/async/EventStream.h"
#include "core/model/UserFacingError.h"
#include "core/model/speech/AudioInputDevice.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

namespace sovri {

// One running microphone test: its identifier (the key for stop) and its levels, 0 to 1, one per
// input buffer, keeping only the newest few when the consumer falls behind. The stream ends
// normally when the test is stopped or replaced.
struct MicrophoneLevelTestSession {
    QUuid id;
    EventStream<float> levels;
};

// The microphone test of the settings and the onboarding (held as the microphone test): meters a
// chosen microphone so that the user sees it picks up sound. At most one test runs; records and
// transcribes nothing. The caller checks the microphone permission first.
class MicrophoneLevelTesting {
public:
    virtual ~MicrophoneLevelTesting() = default;

    // The microphones, as the speech service lists them. Never fails.
    virtual QCoro::Task<QList<AudioInputDevice>> availableInputDevices() = 0;
    // Starts a test of the microphone (none: the default input), ending a test that runs. Throws
    // MicrophoneLevelTestError, or the audio engine's own error when it does not start.
    virtual QCoro::Task<MicrophoneLevelTestSession> start(std::optional<QString> microphoneDeviceUID) = 0;
    // Ends the test with that identifier, when it is the running one.
    virtual QCoro::Task<> stop(QUuid sessionID) = 0;
};

// Why a microphone test did not start.
class MicrophoneLevelTestError : public std::exception, public UserFacingError {
public:
    enum class Kind {
        cannotSelectDevice,  // the chosen device was refused, with the status
        inputUnavailable,    // the input has no usable format
        deviceUnavailable,   // no microphone has the identifier
    };

    static MicrophoneLevelTestError cannotSelectDevice(int status) { return {Kind::cannotSelectDevice, status}; }
    static MicrophoneLevelTestError inputUnavailable() { return {Kind::inputUnavailable, 0}; }
    static MicrophoneLevelTestError deviceUnavailable() { return {Kind::deviceUnavailable, 0}; }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString kindName() const;
    // "无法使用所选麦克风（<status>）", "没有可用的麦克风输入格式" or "所选麦克风当前不可用".
    QString errorDescription() const override;
    const char* what() const noexcept override { return "microphone level test failed"; }

private:
    MicrophoneLevelTestError(Kind kind, int status) : m_kind(kind), m_status(status) {}

    Kind m_kind;
    int m_status;
};

}  // namespace sovri
