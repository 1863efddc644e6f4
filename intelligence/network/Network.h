#pragma once

// What the hub client and the OpenAI-compatible client share about the network.

#include "intelligence/network/LoopbackHost.h"
#include "intelligence/network/SystemProxyFactory.h"
