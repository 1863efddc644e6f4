#pragma once

#include "intelligence/local/BootTimeTimer.h"
#include "intelligence/local/DownloadCheckpoint.h"
#include "intelligence/local/DownloadCheckpointWriter.h"
#include "intelligence/local/DownloadProgressThrottle.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/local/LocalModelCache.h"
#include "intelligence/local/LocalModelStatusTransitions.h"
#include "intelligence/local/SuspendAwareTimer.h"
