#pragma once

// Kept dictations: the recording files, their writer and their player.
#include "linux/recordings/AudioFileWriter.h"
#include "linux/recordings/DictationRecordings.h"
#include "linux/recordings/RecordingPlayer.h"
