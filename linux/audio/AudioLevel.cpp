/*
 * Turns samples into a loudness value by taking their RMS, converting it to decibels and scaling
 * that to the range 0 to 1.
 */
#include "linux/audio/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace sovri {

float normalizedAudioLevelOfRms(double rms)
{
    // The floor keeps zero out of the logarithm: silence gives −120 dB and clamps to 0. An RMS of
    // 0.1 gives −20 dB, so 40 / 60, about 0.67.
    const double decibels = 20.0 * std::log10(std::max(rms, 0.000001));
    const double level = (decibels + 60.0) / 60.0;
    // Clamping would let a NaN through, so it is caught first.
    if (std::isnan(level))
        return 0;
    return float(std::clamp(level, 0.0, 1.0));
}

float normalizedAudioLevel(const float* interleaved, qsizetype frames, int channelCount)
{
    if (!interleaved || frames <= 0 || channelCount <= 0)
        return 0;
    double sum = 0;
    for (qsizetype frame = 0; frame < frames; ++frame) {
        const double sample = interleaved[frame * channelCount];
        sum += sample * sample;
    }
    return normalizedAudioLevelOfRms(std::sqrt(sum / double(frames)));
}

float normalizedAudioLevel(const AudioPCMBuffer& buffer)
{
    return normalizedAudioLevel(buffer.floatData(), buffer.frameLength(), buffer.format().channelCount);
}

}  // namespace sovri
