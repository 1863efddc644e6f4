#pragma once

// Umbrella header of SovriLinux: one include per folder of the library.
#include "linux/accessibility/Accessibility.h"
#include "linux/audio/Audio.h"
#include "linux/clipboard/Clipboard.h"
#include "linux/delivery/Delivery.h"
#include "linux/filechooser/FileChooser.h"
#include "linux/desktop/Desktop.h"
#include "linux/hotkeys/Hotkeys.h"
#include "linux/input/Input.h"
#include "linux/microphonetest/MicrophoneTest.h"
#include "linux/panels/Panels.h"
#include "linux/platform/Platform.h"
#include "linux/pulseaudio/PulseAudio.h"
#include "linux/recordings/Recordings.h"
#include "linux/speech/Speech.h"
#include "linux/trace/Trace.h"
#include "linux/x11/X11.h"
