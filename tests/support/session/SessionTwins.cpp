/*
 * Hands the twins to the session as its dependencies. The set shares ownership of the same
 * objects, so a test can go on scripting and inspecting them while the session uses them.
 */
#include "tests/support/session/SessionTwins.h"

namespace sovri {

SessionTwins::SessionTwins() = default;
SessionTwins::~SessionTwins() = default;

AppDependencies SessionTwins::dependencies() const
{
    // Fields not assigned below keep the defaults of AppDependencies.
    AppDependencies set;
    set.speech = speech;
    set.microphoneTest = microphoneTest;
    set.context = context;
    set.textDelivery = textDelivery;
    set.recoveryText = recoveryText;
    set.deliveredTextObserver = deliveredTextObserver;
    set.applicationCatalog = applicationCatalog;
    set.hotkeys = hotkeys;
    set.permissions = permissions;
    set.loginItem = loginItem;
    set.identityMonitor = identityMonitor;
    set.history = history;
    set.dictionary = dictionary;
    set.dictionarySuggestions = dictionarySuggestions;
    set.preferences = preferences;
    set.aiUsage = aiUsage;
    set.intelligence = intelligence;
    set.deviceCapabilities = deviceCapabilities;
    set.captureTrace = captureTrace;
    return set;
}

}  // namespace sovri
