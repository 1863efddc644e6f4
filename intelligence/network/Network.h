#pragma once

// What the network clients (hub, OpenAI-compatible, update feed) share.

#include "intelligence/network/LoopbackHost.h"
#include "intelligence/network/StatelessRequest.h"
#include "intelligence/network/SystemProxyFactory.h"
