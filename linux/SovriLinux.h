#pragma once

// Umbrella header of SovriLinux: one include per folder of the library.
#include "linux/input/Input.h"
#include "linux/audio/Audio.h"
#include "linux/microphonetest/MicrophoneTest.h"
#include "linux/pulseaudio/PulseAudio.h"
#include "linux/recordings/Recordings.h"
#include "linux/speech/Speech.h"
