/*
 * Manages a single slot for a ready engine: prewarming or installing fills it, taking empties it.
 * Before the slot is read, an engine whose configuration changed is dropped, so a caller may find
 * it empty although it was filled earlier.
 */
#include "linux/pulseaudio/AudioInputWarmUp.h"

#include "linux/pulseaudio/PulseAudioHardware.h"

namespace sovri {

AudioInputWarmUp::AudioInputWarmUp(PulseAudioHardware& hardware, EngineFactory makeEngine)
    : m_hardware(hardware), m_makeEngine(std::move(makeEngine))
{
}

std::unique_ptr<PulseAudioInputEngine> AudioInputWarmUp::makeEngine(const std::optional<QString>& microphoneDeviceUID)
{
    if (m_makeEngine)
        return m_makeEngine(microphoneDeviceUID);
    auto engine = std::make_unique<PulseAudioInputEngine>();
    engine->bindInputDevice(microphoneDeviceUID, m_hardware);
    return engine;
}

bool AudioInputWarmUp::warmEngineMatches(const std::optional<QString>& request, const WarmEngine& record)
{
    // An engine made for a named device does not serve a default request, even if that device is
    // the default now.
    if (record.deviceUID)
        return request && *request == *record.deviceUID;
    return !request && m_hardware.defaultInputDevice() == record.defaultInputDeviceID;
}

void AudioInputWarmUp::dropChangedEngine()
{
    if (m_warm && m_warm->engine->configurationChanged())
        m_warm.reset();
}

void AudioInputWarmUp::installWarmEngine(std::unique_ptr<PulseAudioInputEngine> engine, std::optional<QString> deviceUID)
{
    // Comes before the null test, so installing a null engine clears the slot.
    discardWarmEngine();
    if (!engine)
        return;
    // The default source is noted at installation. If it was A then and is B at the next default
    // request, the engine no longer matches.
    m_warm = WarmEngine{std::move(engine), std::move(deviceUID), m_hardware.defaultInputDevice()};
}

std::unique_ptr<PulseAudioInputEngine> AudioInputWarmUp::takeWarmEngine(const std::optional<QString>& microphoneDeviceUID)
{
    dropChangedEngine();
    if (!m_warm)
        return nullptr;
    // The record leaves the slot before it is compared, so on a mismatch the engine is destroyed
    // on return.
    WarmEngine record = std::move(*m_warm);
    m_warm.reset();
    if (!warmEngineMatches(microphoneDeviceUID, record))
        return nullptr;
    return std::move(record.engine);
}

void AudioInputWarmUp::discardWarmEngine()
{
    m_warm.reset();
}

bool AudioInputWarmUp::hasWarmEngine()
{
    dropChangedEngine();
    return m_warm.has_value();
}

const PulseAudioInputEngine* AudioInputWarmUp::warmEngine()
{
    dropChangedEngine();
    // The slot keeps ownership; the pointer is good only until the slot is next emptied or
    // refilled.
    return m_warm ? m_warm->engine.get() : nullptr;
}

void AudioInputWarmUp::prewarm(const std::optional<QString>& microphoneDeviceUID, bool capturing)
{
    if (capturing)
        return;
    dropChangedEngine();
    if (m_warm && warmEngineMatches(microphoneDeviceUID, *m_warm))
        return;
    std::unique_ptr<PulseAudioInputEngine> engine;
    try {
        engine = makeEngine(microphoneDeviceUID);
    } catch (...) {
        // An engine still in the slot here did not serve the request, so it goes as well.
        discardWarmEngine();
        return;
    }
    installWarmEngine(std::move(engine), microphoneDeviceUID);
}

}  // namespace sovri
