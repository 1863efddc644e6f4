/*
 * Runs each request as one job on a serial executor, and m_active, the running engine with its
 * session id, is touched only there. A start ends the earlier test, starts a new engine and
 * records it under a fresh id; a stop acts only on the id it was given.
 */
#include "linux/microphonetest/MicrophoneLevelTester.h"

#include "linux/microphonetest/PulseAudioMicrophoneLevelEngine.h"
#include "linux/pulseaudio/PulseAudioHardware.h"

namespace sovri {

MicrophoneLevelTester::MicrophoneLevelTester(std::shared_ptr<PulseAudioHardware> hardware, EngineFactory makeEngine)
    : m_hardware(std::move(hardware)),
      m_makeEngine(std::move(makeEngine)),
      m_executor(std::make_unique<SerialExecutor>(QStringLiteral("microphone-test")))
{
    if (!m_makeEngine) {
        // Engines take the hardware by reference, so the factory captures the shared pointer to
        // keep it alive.
        m_makeEngine = [hardware = m_hardware](MicrophoneLevelEngine::Post post) {
            return std::make_shared<PulseAudioMicrophoneLevelEngine>(*hardware, std::move(post));
        };
    }
}

MicrophoneLevelTester::~MicrophoneLevelTester()
{
    // The running engine stops on the executor; after it no audio thread posts any more, and the
    // executor's destruction runs what is still queued.
    m_executor->post([this] { endActive(); });
    m_executor.reset();
}

void MicrophoneLevelTester::endActive()
{
    // A moved-from optional still counts as holding a value; without the reset, m_active would
    // seem to have a running test.
    std::optional<Active> active = std::move(m_active);
    m_active.reset();
    if (active)
        active->engine->stop();
}

QCoro::Task<QList<AudioInputDevice>> MicrophoneLevelTester::availableInputDevices()
{
    auto job = [hardware = m_hardware] { return hardware->inputDevices(); };
    co_return co_await m_executor->run(std::move(job));
}

QCoro::Task<MicrophoneLevelTestSession> MicrophoneLevelTester::start(std::optional<QString> microphoneDeviceUID)
{
    auto job = [this, microphoneDeviceUID] {
        endActive();
        SerialExecutor* executor = m_executor.get();
        std::shared_ptr<MicrophoneLevelEngine> engine =
            m_makeEngine([executor](std::function<void()> work) { executor->post(std::move(work)); });
        // If this throws, m_active stays empty: the earlier test has already ended, and the new
        // engine is released with the local pointer.
        EventStream<float> levels = engine->start(microphoneDeviceUID);
        const QUuid id = QUuid::createUuid();
        m_active = Active{id, std::move(engine)};
        return MicrophoneLevelTestSession{id, std::move(levels)};
    };
    co_return co_await m_executor->run(std::move(job));
}

QCoro::Task<> MicrophoneLevelTester::stop(QUuid sessionID)
{
    auto job = [this, sessionID] {
        // A late stop for an earlier session must not end the test that replaced it.
        if (m_active && m_active->id == sessionID)
            endActive();
    };
    co_await m_executor->run(std::move(job));
}

}  // namespace sovri
