#pragma once

#include "intelligence/local/DownloadCheckpoint.h"
#include "intelligence/local/LocalModelCache.h"
#include "intelligence/local/LocalModelStatusTransitions.h"
