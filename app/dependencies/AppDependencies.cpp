/*
 * Tests nineteen service pointers for null and nothing else; absent `notices`, `fileChooser`,
 * paths or a start-up error still leave a set complete.
 */
#include "app/dependencies/AppDependencies.h"

namespace sovri {

bool AppDependencies::isComplete() const
{
    return speech && microphoneTest && context && textDelivery && recoveryText && deliveredTextObserver
        && applicationCatalog && hotkeys && permissions && loginItem && identityMonitor && history && dictionary
        && dictionarySuggestions && preferences && aiUsage && intelligence && deviceCapabilities && captureTrace;
}

}  // namespace sovri
