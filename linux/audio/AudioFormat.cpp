/*
 * Compares two formats field by field; 48000 Hz mono and 48000 Hz stereo do not match.
 */
#include "linux/audio/AudioFormat.h"

namespace sovri {

bool formatsMatch(const AudioFormat& a, const AudioFormat& b)
{
    return a.sampleRate == b.sampleRate && a.channelCount == b.channelCount && a.sampleFormat == b.sampleFormat
        && a.interleaved == b.interleaved;
}

}  // namespace sovri
