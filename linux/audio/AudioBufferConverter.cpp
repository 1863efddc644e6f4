/*
 * Resamples interleaved float audio with libsamplerate, whose filter state lives from one call to
 * the next. make() checks the format pair and creates that state; convert() mixes channels if
 * needed and feeds the input through process(), and flush() then ends the input and collects what
 * the filter still holds. process() takes no lock itself, so convert() and flush() hold it around
 * their use of the shared state.
 */
#include "linux/audio/AudioBufferConverter.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

bool isInterleavedFloat(const AudioFormat& format)
{
    return format.isUsable() && format.sampleFormat == AudioSampleFormat::float32 && format.interleaved;
}

}  // namespace

std::unique_ptr<AudioBufferConverter> AudioBufferConverter::make(const AudioFormat& from, const AudioFormat& to)
{
    if (!isInterleavedFloat(from) || !isInterleavedFloat(to))
        return nullptr;
    if (to.channelCount != 1 && to.channelCount != from.channelCount)
        return nullptr;
    if (!src_is_valid_ratio(to.sampleRate / from.sampleRate))
        return nullptr;
    int error = 0;
    // The filter gets the output's channel count because mixing happens before resampling: stereo
    // to mono runs a single channel.
    SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, to.channelCount, &error);
    if (!state)
        return nullptr;
    // The constructor is private, which std::make_unique cannot reach. The converter now owns the
    // state and deletes it in its destructor.
    return std::unique_ptr<AudioBufferConverter>(new AudioBufferConverter(from, to, state));
}

AudioBufferConverter::AudioBufferConverter(const AudioFormat& from, const AudioFormat& to, SRC_STATE_tag* state)
    : m_inputFormat(from), m_outputFormat(to), m_ratio(to.sampleRate / from.sampleRate), m_state(state)
{
}

AudioBufferConverter::~AudioBufferConverter()
{
    src_delete(m_state);
}

bool AudioBufferConverter::process(const float* input, long inputFrames, bool endOfInput, AudioPCMBuffer& output,
                                   long* used)
{
    const int channels = m_outputFormat.channelCount;
    SRC_DATA data{};
    data.data_in = input;
    data.input_frames = inputFrames;
    // Writing starts behind the frames already in the output, so repeated calls append to it.
    data.data_out = output.floatData() + output.frameLength() * channels;
    data.output_frames = long(output.frameCapacity() - output.frameLength());
    data.end_of_input = endOfInput ? 1 : 0;
    data.src_ratio = m_ratio;
    if (src_process(m_state, &data) != 0)
        return false;
    output.setFrameLength(output.frameLength() + data.output_frames_gen);
    *used = data.input_frames_used;
    return true;
}

std::optional<AudioPCMBuffer> AudioBufferConverter::convert(const AudioPCMBuffer& input)
{
    std::lock_guard lock(m_lock);
    if (!input.floatData() || !(input.format() == m_inputFormat))
        return std::nullopt;
    const qsizetype frames = input.frameLength();
    // For 480 frames from 48000 to 16000 Hz this is 160 + 32 = 192 frames; the slack is needed
    // because the filter's delay makes the output per call uneven.
    const auto capacity = qsizetype(std::ceil(m_outputFormat.sampleRate / input.format().sampleRate * double(frames))) + 32;
    AudioPCMBuffer output(m_outputFormat, capacity);
    if (!output.isValid())
        return std::nullopt;

    const float* samples = input.floatData();
    const int inputChannels = m_inputFormat.channelCount;
    // Samples 0.5 and 0.1 of one stereo frame become 0.3. With equal channel counts the input is
    // read in place.
    if (m_outputFormat.channelCount == 1 && inputChannels > 1) {
        m_mixed.resize(std::size_t(frames));
        for (qsizetype frame = 0; frame < frames; ++frame) {
            float sum = 0;
            for (int channel = 0; channel < inputChannels; ++channel)
                sum += samples[frame * inputChannels + channel];
            m_mixed[std::size_t(frame)] = sum / float(inputChannels);
        }
        samples = m_mixed.data();
    }
    // After the mix, the samples have the output's channel count in both cases, so it is the right
    // stride for the offset.
    const int channels = m_outputFormat.channelCount;
    long offset = 0;
    while (offset < frames && output.frameLength() < output.frameCapacity()) {
        long used = 0;
        if (!process(samples + offset * channels, long(frames - offset), false, output, &used))
            return std::nullopt;
        // Without progress the next pass would repeat the same call, so the loop must stop here.
        if (used == 0)
            break;
        offset += used;
    }
    if (output.frameLength() == 0)
        return std::nullopt;
    return output;
}

std::optional<QList<AudioPCMBuffer>> AudioBufferConverter::flush(int maximumBuffers)
{
    std::lock_guard lock(m_lock);
    if (maximumBuffers < 1)
        return std::nullopt;
    // At 16000 Hz this is 320 frames; the minimum of 32 takes effect below 1600 Hz.
    const qsizetype capacity = std::max<qsizetype>(qsizetype(m_outputFormat.sampleRate / 50), 32);
    QList<AudioPCMBuffer> tail;
    for (int pass = 0; pass < maximumBuffers; ++pass) {
        AudioPCMBuffer output(m_outputFormat, capacity);
        if (!output.isValid())
            return std::nullopt;
        long used = 0;
        static const float noInput = 0;
        // End of input is signalled on each pass. Nothing resets the filter afterwards, so flush()
        // belongs after the last convert().
        if (!process(&noInput, 0, true, output, &used))
            return std::nullopt;
        // Only an empty pass proves the end: a tail filling two buffers needs `maximumBuffers` of
        // at least 3.
        if (output.frameLength() == 0)
            return tail;  // the filter is empty
        tail.append(std::move(output));
    }
    return std::nullopt;
}

}  // namespace sovri
