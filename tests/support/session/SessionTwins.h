/*
 * Gathers the fakes behind one session, so that a test can script them and read their calls in one
 * common order. The members hold the concrete logging types, which expose scripts and recorded
 * values; dependencies() passes the same objects to the session.
 */
#pragma once

#include "tests/support/session/Script.h"
#include "tests/support/session/TwinRepositories.h"
#include "tests/support/session/TwinServices.h"

#include "app/dependencies/AppDependencies.h"

#include <memory>

namespace sovri {

// One call-logging twin of every contract the session works through, sharing one call log.
struct SessionTwins {
    // Must stay the first member: members are initialised in declaration order, and each twin
    // below receives this pointer in its initialiser. Because they share it, the log also shows
    // the order of calls across different twins, such as a speech stop before a history save.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    // Held by shared pointer, so a twin outlives this struct for as long as a dependency set still
    // refers to it.
    std::shared_ptr<LoggingSpeech> speech = std::make_shared<LoggingSpeech>(log);
    std::shared_ptr<LoggingMicrophoneTest> microphoneTest = std::make_shared<LoggingMicrophoneTest>(log);
    std::shared_ptr<LoggingContext> context = std::make_shared<LoggingContext>(log);
    std::shared_ptr<LoggingTextDelivery> textDelivery = std::make_shared<LoggingTextDelivery>(log);
    std::shared_ptr<LoggingRecoveryText> recoveryText = std::make_shared<LoggingRecoveryText>(log);
    std::shared_ptr<LoggingDeliveredTextObserver> deliveredTextObserver =
        std::make_shared<LoggingDeliveredTextObserver>(log);
    std::shared_ptr<LoggingApplicationCatalog> applicationCatalog = std::make_shared<LoggingApplicationCatalog>(log);
    std::shared_ptr<LoggingHotkeys> hotkeys = std::make_shared<LoggingHotkeys>(log);
    std::shared_ptr<LoggingPermissions> permissions = std::make_shared<LoggingPermissions>(log);
    std::shared_ptr<LoggingLoginItem> loginItem = std::make_shared<LoggingLoginItem>(log);
    std::shared_ptr<LoggingIdentityMonitor> identityMonitor = std::make_shared<LoggingIdentityMonitor>(log);
    std::shared_ptr<LoggingHistoryRepository> history = std::make_shared<LoggingHistoryRepository>(log);
    std::shared_ptr<LoggingDictionaryRepository> dictionary = std::make_shared<LoggingDictionaryRepository>(log);
    std::shared_ptr<LoggingDictionarySuggestionRepository> dictionarySuggestions =
        std::make_shared<LoggingDictionarySuggestionRepository>(log);
    std::shared_ptr<LoggingPreferencesRepository> preferences = std::make_shared<LoggingPreferencesRepository>(log);
    std::shared_ptr<LoggingAIUsageRepository> aiUsage = std::make_shared<LoggingAIUsageRepository>(log);
    std::shared_ptr<LoggingIntelligence> intelligence = std::make_shared<LoggingIntelligence>(log);
    std::shared_ptr<LoggingDeviceCapabilities> deviceCapabilities = std::make_shared<LoggingDeviceCapabilities>(log);
    std::shared_ptr<LoggingCaptureTrace> captureTrace = std::make_shared<LoggingCaptureTrace>(log);

    // A new instance starts with an empty log and fresh twins, so nothing scripted or stored
    // carries over from an earlier one.
    SessionTwins();
    ~SessionTwins();

    // A set of these twins, without data folder, migration result or start-up error.
    AppDependencies dependencies() const;
};

}  // namespace sovri
