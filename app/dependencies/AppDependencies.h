#pragma once

#include "core/contracts/Contracts.h"
#include "core/storage/ApplicationPaths.h"
#include "core/storage/migration/ApplicationDataMigrationResult.h"
#include "core/storage/migration/ApplicationDataMigrator.h"
#include "linux/filechooser/FileChoosing.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <optional>

namespace sovri {

class NoticeRelay;

// The services the session works through, each held by its contract, so that the session never
// names a concrete service. Built once per process (live, fixture, or the inert set carrying a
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
    // The desktop's file chooser; absent, the views show their own dialogs (not counted by
    // isComplete: the session never uses it).
    std::shared_ptr<FileChoosing> fileChooser;
    // What services tell the user while they carry on (the keyring that could not be read); the
    // session shows each notice as its banner. The factories always fill it.
    std::shared_ptr<NoticeRelay> notices;

    // True when every service is present; the session is built only over a complete set.
    bool isComplete() const;

    // The set the program runs with, built once before the session: the fixture set when
    // SOVRI_FIXTURE_MODE is exactly "1"; else, unless the legacy application runs, the data
    // folder migrated and prepared and the live services over it; else the fallback set with the
    // reason. Never fails. The XDG folders come from `environment`; an absent `identityMonitor` is
    // the live one. `shortcutProgram` is the program the desktop's shortcuts launch (GNOME's run
    // it with the action); empty, this executable, which a test is not. Blocks while the migration
    // runs.
    static AppDependencies live(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                std::shared_ptr<ApplicationIdentityMonitoring> identityMonitor = {},
                                const ApplicationDataMigrator& migrator = ApplicationDataMigrator(),
                                const QString& shortcutProgram = QString());
    // Why the live factory gave up while the legacy application runs.
    static QString legacyApplicationRunningError();
    // The visual fixture mode's set: in-memory repositories with the sample data of `now` in
    // `timeZone`, the scripted services and the rule-based intelligence; the preferences follow the
    // onboarding switches of `environment`. Opens nothing of the desktop and no data folder.
    static AppDependencies fixture(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                                   const QDateTime& now = QDateTime::currentDateTime(),
                                   const QTimeZone& timeZone = QTimeZone::systemTimeZone());
    // The set of a start-up whose data folder cannot be used: the error text, and nothing that
    // could pass for the user's own: empty in-memory repositories, the default preferences, no
    // microphones, no applications, no permissions, the rule-based intelligence.
    static AppDependencies fallback(QString startupStorageError);
    // The fixture set's preferences, with the given tone profiles.
    static UserPreferences fixturePreferences(const QProcessEnvironment& environment, QList<AppToneProfile> toneProfiles);
};

}  // namespace sovri
