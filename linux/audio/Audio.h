#pragma once

// The audio path of a capture: formats and buffers, the hand-over ring, the work of the capture
// tap, the level measure and the conversion to the analyser's format.
#include "linux/audio/AudioBlockRing.h"
#include "linux/audio/AudioBufferConverter.h"
#include "linux/audio/AudioFormat.h"
#include "linux/audio/AudioLevel.h"
#include "linux/audio/AudioPCMBuffer.h"
#include "linux/audio/AudioTexts.h"
#include "linux/audio/CaptureTap.h"
