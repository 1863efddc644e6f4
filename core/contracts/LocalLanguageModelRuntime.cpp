/*
 * Lets runtimes without pausable loads or discardable downloads inherit steps that complete at
 * once.
 */
#include "core/contracts/LocalLanguageModelRuntime.h"

namespace sovri {

QCoro::Task<> LocalLanguageModelRuntime::pauseLoad() { co_return; }

QCoro::Task<> LocalLanguageModelRuntime::discardDownload() { co_return; }

}  // namespace sovri
