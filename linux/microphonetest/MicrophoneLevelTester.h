#pragma once

#include "core/async/SerialExecutor.h"
#include "core/contracts/MicrophoneLevelTesting.h"
#include "linux/microphonetest/MicrophoneLevelEngine.h"

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

class PulseAudioHardware;

// The live microphone test: a new engine for every test, at most one test running. Every request
// runs whole on the tester's own executor, so that overlapping starts are served one after the
// other: the earlier test is ended before the later one opens its microphone, and no microphone
// stays open that the tester does not know of.
class MicrophoneLevelTester : public MicrophoneLevelTesting {
public:
    using EngineFactory = std::function<std::shared_ptr<MicrophoneLevelEngine>(MicrophoneLevelEngine::Post post)>;

    // Engines are PulseAudioMicrophoneLevelEngine over `hardware`, unless a factory says otherwise.
    explicit MicrophoneLevelTester(std::shared_ptr<PulseAudioHardware> hardware, EngineFactory makeEngine = {});
    // Ends the running test.
    ~MicrophoneLevelTester() override;

    QCoro::Task<QList<AudioInputDevice>> availableInputDevices() override;
    QCoro::Task<MicrophoneLevelTestSession> start(std::optional<QString> microphoneDeviceUID) override;
    QCoro::Task<> stop(QUuid sessionID) override;

private:
    struct Active {
        QUuid id;
        std::shared_ptr<MicrophoneLevelEngine> engine;
    };

    // On the executor.
    void endActive();

    std::shared_ptr<PulseAudioHardware> m_hardware;
    EngineFactory m_makeEngine;
    std::optional<Active> m_active;
    std::unique_ptr<SerialExecutor> m_executor;
};

}  // namespace sovri
