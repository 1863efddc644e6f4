#pragma once

#include "core/async/EventStream.h"

#include <QString>

#include <functional>
#include <optional>

namespace sovri {

// The audio engine of one microphone test, driven by the tester on its own executor: start() and
// stop() run there, one at a time.
class MicrophoneLevelEngine {
public:
    // Hands work to the tester's executor, from any thread: how an engine reaches itself from its
    // audio thread.
    using Post = std::function<void(std::function<void()>)>;

    virtual ~MicrophoneLevelEngine() = default;
    // Ends an earlier run, then meters the microphone (none: the default input): one level per
    // buffer. Throws MicrophoneLevelTestError or the engine's error.
    virtual EventStream<float> start(const std::optional<QString>& microphoneDeviceUID) = 0;
    // Ends the run; its stream ends normally.
    virtual void stop() = 0;
};

}  // namespace sovri
