#pragma once

// SovriCore: the platform-independent core. Include this to get every public header.
// Each folder has its own umbrella header listing its public headers.

#include "core/model/Model.h"
#include "core/text/Text.h"
#include "core/intelligence/Intelligence.h"
#include "core/storage/Storage.h"
#include "core/async/Async.h"
#include "core/contracts/Contracts.h"
