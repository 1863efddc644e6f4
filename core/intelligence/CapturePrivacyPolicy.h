#pragma once

#include "core/model/capture/CapturedContext.h"

namespace sovri {

// Whether the focused field may be read from and written to.
namespace CapturePrivacyPolicy {

// Never in a secure (password) field.
inline bool permitsCapture(const CapturedContext& context)
{
    return !context.isSecureField;
}

}  // namespace CapturePrivacyPolicy

}  // namespace sovri
