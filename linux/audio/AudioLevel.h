#pragma once

#include "linux/audio/AudioPCMBuffer.h"

namespace sovri {

// The one audio level of the program, 0 to 1, linear in decibels from −60 dBFS (0) to full scale
// (1), from the RMS of the first channel only. Non-float audio, an empty buffer and a result that is
// not a number give 0.
float normalizedAudioLevel(const AudioPCMBuffer& buffer);
// The same over interleaved float frames, for callers that meter without a buffer of their own.
float normalizedAudioLevel(const float* interleaved, qsizetype frames, int channelCount);
// The level of an RMS value.
float normalizedAudioLevelOfRms(double rms);

}  // namespace sovri
