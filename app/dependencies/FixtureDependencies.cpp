/*
 * Builds the two dependency sets that work in memory, one filled with sample data and one
 * deliberately empty for a start-up whose storage failed. Both start from the same helper and then
 * add the services in which they differ, so a service added to the struct belongs either in the
 * helper or in both factories. Neither sets the data paths, the migration result or a file
 * chooser. Only the sample set passes through the fixture preferences, which turn the onboarding
 * switches into stored state.
 */
#include "app/dependencies/AppDependencies.h"

#include "app/dependencies/FixtureEnvironment.h"
#include "app/dependencies/NoticeRelay.h"
#include "app/fixtures/FixtureApplicationCatalog.h"
#include "app/fixtures/FixtureApplicationIdentityMonitor.h"
#include "app/fixtures/FixtureContextCapture.h"
#include "app/fixtures/FixtureDeliveredTextObserver.h"
#include "app/fixtures/FixtureDeviceCapabilityAssessor.h"
#include "app/fixtures/FixtureHotkeyMonitor.h"
#include "app/fixtures/FixtureLoginItemManager.h"
#include "app/fixtures/FixtureMicrophoneLevelTester.h"
#include "app/fixtures/FixturePermissionChecker.h"
#include "app/fixtures/FixtureRecoveryTextCopier.h"
#include "app/fixtures/FixtureSamples.h"
#include "app/fixtures/FixtureSpeechTranscriber.h"
#include "app/fixtures/FixtureTextDeliverer.h"
#include "core/contracts/DiscardingCaptureTraceObserver.h"
#include "core/intelligence/RuleBasedIntelligenceService.h"
#include "core/storage/memory/InMemoryAIUsageRepository.h"
#include "core/storage/memory/InMemoryDictionaryRepository.h"
#include "core/storage/memory/InMemoryDictionarySuggestionRepository.h"
#include "core/storage/memory/InMemoryHistoryRepository.h"
#include "core/storage/memory/InMemoryPreferencesRepository.h"

#include <array>

namespace sovri {

namespace {

// The onboarding steps in their order; the index is what the preferences store.
const std::array<QString, 8> onboardingSteps{
    QStringLiteral("privacy"),  QStringLiteral("speech"),   QStringLiteral("ai"),         QStringLiteral("shortcut"),
    QStringLiteral("dictation"), QStringLiteral("recovery"), QStringLiteral("dictionary"), QStringLiteral("tone"),
};

// The services every in-memory set shares; the callers fill in the rest.
AppDependencies inMemorySet()
{
    // Fills nine of the nineteen services that isComplete() tests, plus `notices`; each caller
    // must add the other ten, or the set stays incomplete.
    AppDependencies set;
    set.context = std::make_shared<FixtureContextCapture>();
    set.textDelivery = std::make_shared<FixtureTextDeliverer>();
    set.recoveryText = std::make_shared<FixtureRecoveryTextCopier>();
    set.deliveredTextObserver = std::make_shared<FixtureDeliveredTextObserver>();
    set.hotkeys = std::make_shared<FixtureHotkeyMonitor>();
    set.loginItem = std::make_shared<FixtureLoginItemManager>();
    set.identityMonitor = std::make_shared<FixtureApplicationIdentityMonitor>();
    set.intelligence = std::make_shared<RuleBasedIntelligenceService>();
    set.captureTrace = std::make_shared<DiscardingCaptureTraceObserver>();
    // isComplete() does not test this member, so leaving it out would go unnoticed there.
    set.notices = std::make_shared<NoticeRelay>();
    return set;
}

}  // namespace

// Two exclusive outcomes: with the onboarding switch on, onboarding is unfinished and may start at
// a named step; otherwise it is finished and a remote provider is configured.
UserPreferences AppDependencies::fixturePreferences(const QProcessEnvironment& environment,
                                                    QList<AppToneProfile> toneProfiles)
{
    const bool onboardingWanted = FixtureEnvironment::isOn(environment, FixtureEnvironment::onboarding);
    UserPreferences preferences;
    preferences.appToneProfiles = std::move(toneProfiles);
    preferences.defaultToneInstruction = QStringLiteral("自然、简洁，保留我的原意");
    preferences.hasCompletedOnboarding = !onboardingWanted;
    if (onboardingWanted) {
        const QString step = environment.value(FixtureEnvironment::onboardingStep);
        // The match is exact and case-sensitive: "shortcut" gives index 3, while an unset or
        // unknown name leaves the default index in place.
        const auto found = std::find(onboardingSteps.cbegin(), onboardingSteps.cend(), step);
        if (found != onboardingSteps.cend())
            preferences.onboardingStepIndex = qint64(found - onboardingSteps.cbegin());
    } else {
        // This changes the stored preference alone; the set keeps its rule-based service whatever
        // the mode.
        preferences.setIntelligenceMode(IntelligenceMode::remote);
        // A placeholder, never sent: the fixture set's intelligence calls no remote service.
        preferences.remoteProvider = RemoteProviderConfiguration::preset(
            RemoteProviderKind::deepSeek, QStringLiteral("sample-dummy-token-xyz"), RemoteContextSharing::full());
    }
    return preferences;
}

AppDependencies AppDependencies::fixture(const QProcessEnvironment& environment, const QDateTime& now,
                                         const QTimeZone& timeZone)
{
    // Built once, so all samples share one `now` and time zone. Not const, because each part is
    // moved out below; a part must not be read again after its move.
    FixtureSamples samples = FixtureSamples::build(now, timeZone);
    AppDependencies set = inMemorySet();
    set.speech = std::make_shared<FixtureSpeechTranscriber>();
    set.microphoneTest = std::make_shared<FixtureMicrophoneLevelTester>();
    set.applicationCatalog = std::make_shared<FixtureApplicationCatalog>();
    set.permissions = std::make_shared<FixturePermissionChecker>(true);
    set.history = std::make_shared<InMemoryHistoryRepository>(std::move(samples.history));
    set.dictionary = std::make_shared<InMemoryDictionaryRepository>(std::move(samples.dictionary));
    set.dictionarySuggestions = std::make_shared<InMemoryDictionarySuggestionRepository>(std::move(samples.suggestionState));
    // The onboarding switches come from the same `environment` snapshot the caller passed, not
    // from a fresh reading of the process.
    set.preferences = std::make_shared<InMemoryPreferencesRepository>(
        fixturePreferences(environment, std::move(samples.toneProfiles)));
    set.aiUsage = std::make_shared<InMemoryAIUsageRepository>(std::move(samples.usageRecords));
    set.deviceCapabilities = std::make_shared<FixtureDeviceCapabilityAssessor>();
    return set;
}

// Must supply the same ten services as fixture(), since the session needs a complete set even to
// report the error.
AppDependencies AppDependencies::fallback(QString startupStorageError)
{
    // Nothing invented may pass for the user's own data: no samples, no devices, no applications,
    // no permissions, the default preferences.
    AppDependencies set = inMemorySet();
    // Among the sets built here, only this one carries an error text.
    set.startupStorageError = std::move(startupStorageError);
    // The empty list has to be explicit: fixture() default-constructs this same class, so dropping
    // the argument would bring the fixture's devices into a failed start-up. The same holds for
    // the microphone test, the catalog and the device snapshot below.
    set.speech = std::make_shared<FixtureSpeechTranscriber>(QList<AudioInputDevice>());
    set.microphoneTest = std::make_shared<FixtureMicrophoneLevelTester>(QList<AudioInputDevice>());
    set.applicationCatalog = std::make_shared<FixtureApplicationCatalog>(QList<ApplicationDescriptor>());
    set.permissions = std::make_shared<FixturePermissionChecker>(false);
    set.history = std::make_shared<InMemoryHistoryRepository>();
    set.dictionary = std::make_shared<InMemoryDictionaryRepository>();
    set.dictionarySuggestions = std::make_shared<InMemoryDictionarySuggestionRepository>();
    // Bypasses fixturePreferences(), so neither the onboarding switches nor the placeholder
    // provider reach this set.
    set.preferences = std::make_shared<InMemoryPreferencesRepository>();
    set.aiUsage = std::make_shared<InMemoryAIUsageRepository>();
    set.deviceCapabilities = std::make_shared<FixtureDeviceCapabilityAssessor>(DeviceCapabilitySnapshot());
    return set;
}

}  // namespace sovri
