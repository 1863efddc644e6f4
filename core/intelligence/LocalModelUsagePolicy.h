#pragma once

#include "core/model/capture/CaptureMode.h"

namespace sovri {

// Whether a capture needs the on-device model.
namespace LocalModelUsagePolicy {

// A translation or an ask always does; a dictation only with enhancement on.
inline bool requiresModel(CaptureMode mode, bool enhancementEnabled)
{
    return mode != CaptureMode::dictation || enhancementEnabled;
}

}  // namespace LocalModelUsagePolicy

}  // namespace sovri
