#pragma once

#include "linux/pulseaudio/PulseAudioInputEngine.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

class PulseAudioHardware;

// The speech service's warm engine: at most one configured, stopped engine kept between captures
// for one microphone choice, handed to the next start that asks for the same microphone, so that
// it skips connecting and binding. An engine whose source changed or went away (its
// configuration-change notice) is never handed out. Used from one thread at a time: the speech
// service calls it from its audio thread.
class AudioInputWarmUp {
public:
    // Builds an engine bound to the microphone (none: the default source); may throw the binding's
    // SovriError.
    using EngineFactory = std::function<std::unique_ptr<PulseAudioInputEngine>(const std::optional<QString>& uid)>;

    // The record of the warm engine.
    struct WarmEngine {
        std::unique_ptr<PulseAudioInputEngine> engine;
        std::optional<QString> deviceUID;             // none: made for the default input
        std::optional<QString> defaultInputDeviceID;  // the default source then; none when unreadable
    };

    // Engines are made with PulseAudioInputEngine and bound through `hardware`, unless a factory
    // says otherwise.
    explicit AudioInputWarmUp(PulseAudioHardware& hardware, EngineFactory makeEngine = {});

    // The request of the contract: keeps a warm engine ready for the microphone unless a capture
    // runs (`capturing`). An engine that serves the request stays; otherwise a new one replaces it,
    // or none remains when binding fails (not reported).
    void prewarm(const std::optional<QString>& microphoneDeviceUID, bool capturing);
    // A new engine bound for the microphone; throws the binding's SovriError.
    std::unique_ptr<PulseAudioInputEngine> makeEngine(const std::optional<QString>& microphoneDeviceUID);

    // Makes `engine` (stopped, tap removed) the warm engine for the microphone it was asked for.
    void installWarmEngine(std::unique_ptr<PulseAudioInputEngine> engine, std::optional<QString> deviceUID);
    // The warm engine when it serves the request, else none; no warm engine remains either way.
    std::unique_ptr<PulseAudioInputEngine> takeWarmEngine(const std::optional<QString>& microphoneDeviceUID);
    void discardWarmEngine();
    bool hasWarmEngine();
    // The engine itself, for callers that compare identities; null when none.
    const PulseAudioInputEngine* warmEngine();

    // A warm record serves a request for the same identifier; a record made for the default input
    // serves only a request for the default input while the default source is still the one it
    // was made with (both unreadable counts as the same).
    bool warmEngineMatches(const std::optional<QString>& request, const WarmEngine& record);

private:
    // The configuration-change notice: a changed engine is dropped before anyone looks.
    void dropChangedEngine();

    PulseAudioHardware& m_hardware;
    EngineFactory m_makeEngine;
    std::optional<WarmEngine> m_warm;
};

}  // namespace sovri
