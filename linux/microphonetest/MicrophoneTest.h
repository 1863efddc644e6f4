#pragma once

// The microphone level test of the settings and the onboarding.
#include "linux/microphonetest/MicrophoneLevelEngine.h"
#include "linux/microphonetest/MicrophoneLevelTester.h"
#include "linux/microphonetest/PulseAudioMicrophoneLevelEngine.h"
