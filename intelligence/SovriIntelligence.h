#pragma once

// Umbrella header of SovriIntelligence: one include per folder of the library.
#include "intelligence/hub/Hub.h"
#include "intelligence/llama/Llama.h"
#include "intelligence/local/Local.h"
#include "intelligence/network/Network.h"
#include "intelligence/remote/Remote.h"
