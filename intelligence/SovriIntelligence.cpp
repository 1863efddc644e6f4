#include "intelligence/SovriIntelligence.h"

// Keeps the library non-empty until its first sources arrive.
namespace sovri {
namespace {
[[maybe_unused]] constexpr int kSovriIntelligenceAnchor = 0;
}
}  // namespace sovri
