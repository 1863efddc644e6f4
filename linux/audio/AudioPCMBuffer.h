#pragma once

#include "linux/audio/AudioFormat.h"

#include <QtGlobal>

#include <optional>
#include <vector>

namespace sovri {

// A block of PCM audio that owns its samples: interleaved frames of one format, up to a fixed
// capacity. Only float32 and int16 samples exist; the accessor of the other kind answers null.
class AudioPCMBuffer {
public:
    AudioPCMBuffer() = default;
    // Room for `frameCapacity` frames; the frame length starts at 0. A format that is not usable, or
    // a capacity of 0, gives a buffer whose isValid() is false.
    AudioPCMBuffer(AudioFormat format, qsizetype frameCapacity);

    bool isValid() const { return m_frameCapacity > 0; }
    const AudioFormat& format() const { return m_format; }
    qsizetype frameCapacity() const { return m_frameCapacity; }
    qsizetype frameLength() const { return m_frameLength; }
    // Clamped to the capacity.
    void setFrameLength(qsizetype frames);

    // Interleaved samples, frameCapacity × channelCount of them; null for the other sample format.
    float* floatData();
    const float* floatData() const;
    qint16* int16Data();
    const qint16* int16Data() const;
    // Bytes the frame length covers.
    qsizetype byteSize() const;
    // The float samples the frame length covers, moved out without a copy; empty for int16 samples.
    // The buffer is left empty (not valid).
    std::vector<float> takeFloatSamples();

    double durationSeconds() const;

private:
    AudioFormat m_format;
    qsizetype m_frameCapacity = 0;
    qsizetype m_frameLength = 0;
    std::vector<float> m_float;
    std::vector<qint16> m_int16;
};

// A private copy with the source's format and exactly its frames; none when the copy cannot be made.
std::optional<AudioPCMBuffer> copyPCMBuffer(const AudioPCMBuffer& source);

}  // namespace sovri
