#pragma once

#include "linux/audio/AudioFormat.h"
#include "linux/audio/AudioPCMBuffer.h"

#include <QList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct SRC_STATE_tag;

namespace sovri {

// Converts the microphone's float audio into the analyser's format with libsamplerate: channels
// averaged down to mono (or kept), then resampled. One converter serves one capture: its filter
// carries state from buffer to buffer, and flush() drains the tail at the end. Every call holds the
// converter's lock.
class AudioBufferConverter {
public:
    // None when the pair cannot be converted: a format that is not usable or not interleaved
    // float32, an output with another channel count than 1 or the input's, or a rate ratio
    // libsamplerate refuses.
    static std::unique_ptr<AudioBufferConverter> make(const AudioFormat& from, const AudioFormat& to);
    ~AudioBufferConverter();
    AudioBufferConverter(const AudioBufferConverter&) = delete;
    AudioBufferConverter& operator=(const AudioBufferConverter&) = delete;

    const AudioFormat& inputFormat() const { return m_inputFormat; }
    const AudioFormat& outputFormat() const { return m_outputFormat; }

    // The converted audio of one input buffer; none on a converter error, for input of another
    // format, or when no frame came out.
    std::optional<AudioPCMBuffer> convert(const AudioPCMBuffer& input);
    // The tail left in the filter at the end of the input, in buffers of 20 ms (at least 32 frames),
    // at most `maximumBuffers` passes; an empty list when nothing is left; none on an error, a limit
    // below 1, or a tail still flowing when the passes are used up.
    std::optional<QList<AudioPCMBuffer>> flush(int maximumBuffers);

private:
    AudioBufferConverter(const AudioFormat& from, const AudioFormat& to, SRC_STATE_tag* state);

    // Runs the filter into `output` from its current frame length on; false on an error.
    bool process(const float* input, long inputFrames, bool endOfInput, AudioPCMBuffer& output, long* used);

    const AudioFormat m_inputFormat;
    const AudioFormat m_outputFormat;
    const double m_ratio;
    std::mutex m_lock;
    SRC_STATE_tag* m_state;
    std::vector<float> m_mixed;
};

}  // namespace sovri
