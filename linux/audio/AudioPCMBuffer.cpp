/*
 * Stores samples in one of two vectors, chosen by the sample format, and leaves the other empty,
 * which the accessors report as null. The capacity is fixed at construction and decides validity,
 * while the frame length says how much of it holds audio. Code that fills a buffer writes through
 * the pointer and then sets the length, which byteSize(), durationSeconds() and copies go by.
 */
#include "linux/audio/AudioPCMBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sovri {

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, qsizetype frameCapacity) : m_format(format)
{
    // Returning here leaves the capacity at 0 and both vectors empty, so the accessors answer null
    // as well.
    if (!format.isUsable() || frameCapacity <= 0)
        return;
    m_frameCapacity = frameCapacity;
    const auto samples = std::size_t(frameCapacity) * std::size_t(format.channelCount);
    if (format.sampleFormat == AudioSampleFormat::float32)
        m_float.assign(samples, 0.0f);
    else
        m_int16.assign(samples, 0);
}

void AudioPCMBuffer::setFrameLength(qsizetype frames)
{
    m_frameLength = std::clamp<qsizetype>(frames, 0, m_frameCapacity);
}

float* AudioPCMBuffer::floatData()
{
    return m_float.empty() ? nullptr : m_float.data();
}

const float* AudioPCMBuffer::floatData() const
{
    return m_float.empty() ? nullptr : m_float.data();
}

qint16* AudioPCMBuffer::int16Data()
{
    return m_int16.empty() ? nullptr : m_int16.data();
}

const qint16* AudioPCMBuffer::int16Data() const
{
    return m_int16.empty() ? nullptr : m_int16.data();
}

qsizetype AudioPCMBuffer::byteSize() const
{
    // 480 stereo frames of int16 take 480 × 2 × 2 = 1920 bytes.
    const qsizetype sampleBytes = m_format.sampleFormat == AudioSampleFormat::float32 ? 4 : 2;
    return m_frameLength * m_format.channelCount * sampleBytes;
}

std::vector<float> AudioPCMBuffer::takeFloatSamples()
{
    std::vector<float> samples = std::exchange(m_float, {});
    // The length never exceeds the capacity, so this only shrinks the vector. Without the check,
    // an int16 buffer would yield made-up zeros.
    if (!samples.empty())
        samples.resize(std::size_t(m_frameLength) * std::size_t(m_format.channelCount));
    m_int16.clear();
    m_frameCapacity = 0;
    m_frameLength = 0;
    return samples;
}

double AudioPCMBuffer::durationSeconds() const
{
    return m_format.sampleRate > 0 ? double(m_frameLength) / m_format.sampleRate : 0;
}

std::optional<AudioPCMBuffer> copyPCMBuffer(const AudioPCMBuffer& source)
{
    // The copy's capacity is the source's length, so a source with no frames gives an invalid copy
    // and the result is none.
    AudioPCMBuffer copy(source.format(), source.frameLength());
    if (!copy.isValid())
        return std::nullopt;
    copy.setFrameLength(source.frameLength());
    const void* from = source.floatData() ? static_cast<const void*>(source.floatData())
                                          : static_cast<const void*>(source.int16Data());
    void* to = copy.floatData() ? static_cast<void*>(copy.floatData()) : static_cast<void*>(copy.int16Data());
    if (!from || !to)
        return std::nullopt;
    std::memcpy(to, from, std::size_t(source.byteSize()));
    return copy;
}

}  // namespace sovri
