#pragma once

#include "core/contracts/Contracts.h"
#include "core/storage/ApplicationPaths.h"
#include "core/storage/migration/ApplicationDataMigrationResult.h"

#include <QString>

#include <memory>
#include <optional>

namespace sovri {

// The services the session works through, each held by its contract, so that the session never
// names a concrete service. Built once per process (live, fixture, or the fixture set carrying a
// start-up storage error) and copied into the session; copying shares the services.
struct AppDependencies {
    // The data-folder layout; present only in the live set.
    std::optional<ApplicationPaths> applicationPaths;
    // What the legacy-data migration did; present only in the live set.
    std::optional<ApplicationDataMigrationResult> dataMigrationResult;
    // Why the data folder could not be used; present only in the fallback set.
    std::optional<QString> startupStorageError;

    std::shared_ptr<SpeechTranscribing> speech;
    std::shared_ptr<MicrophoneLevelTesting> microphoneTest;
    std::shared_ptr<ContextCapturing> context;
    std::shared_ptr<TextDelivering> textDelivery;
    std::shared_ptr<RecoveryTextCopying> recoveryText;
    std::shared_ptr<DeliveredTextObserving> deliveredTextObserver;
    std::shared_ptr<ApplicationCataloging> applicationCatalog;
    std::shared_ptr<HotkeyMonitoring> hotkeys;
    std::shared_ptr<PermissionChecking> permissions;
    std::shared_ptr<LoginItemManaging> loginItem;
    std::shared_ptr<ApplicationIdentityMonitoring> identityMonitor;
    std::shared_ptr<HistoryRepository> history;
    std::shared_ptr<DictionaryRepository> dictionary;
    std::shared_ptr<DictionarySuggestionRepository> dictionarySuggestions;
    std::shared_ptr<PreferencesRepository> preferences;
    std::shared_ptr<AIUsageRepository> aiUsage;
    std::shared_ptr<IntelligenceProcessing> intelligence;
    std::shared_ptr<DeviceCapabilityAssessing> deviceCapabilities;
    std::shared_ptr<CaptureTraceObserving> captureTrace;

    // True when every service is present; the session is built only over a complete set.
    bool isComplete() const;
};

}  // namespace sovri
