#pragma once

#include "core/model/capture/CapturedContext.h"

#include <qcoro/qcorotask.h>

namespace sovri {

// Reads the focused application and element (held as `context`). Never fails.
class ContextCapturing {
public:
    virtual ~ContextCapturing() = default;

    virtual QCoro::Task<CapturedContext> captureCurrentContext() = 0;
};

}  // namespace sovri
