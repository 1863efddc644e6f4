#pragma once

// The sound server: connection, device queries and output mute, the input engine and its warm-up.
#include "linux/pulseaudio/AudioInputWarmUp.h"
#include "linux/pulseaudio/PulseAudioConnection.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/pulseaudio/PulseAudioInputEngine.h"
#include "linux/pulseaudio/PulseAudioQueries.h"
