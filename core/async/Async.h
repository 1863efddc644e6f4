#pragma once

// The asynchronous foundation: serial executors for actors, cancellation, and event streams.

#include "core/async/CancellationError.h"
#include "core/async/CancellationToken.h"
#include "core/async/EventStream.h"
#include "core/async/SerialExecutor.h"
#include "core/async/ThreadResumer.h"
