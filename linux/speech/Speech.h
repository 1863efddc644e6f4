#pragma once

#include "linux/speech/SpeechEndpointMonitor.h"
#include "linux/speech/SpeechEndpointTracker.h"
#include "linux/speech/TranscriptLedger.h"
