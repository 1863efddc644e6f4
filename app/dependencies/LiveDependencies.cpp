#include "app/dependencies/AppDependencies.h"

#include "app/dependencies/FixtureEnvironment.h"
#include "app/dependencies/NoticeRelay.h"
#include "app/platform/ApplicationActions.h"
#include "core/intelligence/PipelineIntelligenceService.h"
#include "core/storage/ApplicationIdentity.h"
#include "core/storage/migration/ApplicationDataMigrationError.h"
#include "core/storage/repositories/FileAIUsageRepository.h"
#include "core/storage/repositories/FileDictionaryRepository.h"
#include "core/storage/repositories/FileDictionarySuggestionRepository.h"
#include "core/storage/repositories/FileHistoryRepository.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/LinuxSecretStore.h"
#include "intelligence/local/LlamaLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"
#include "linux/accessibility/AccessibilityContextService.h"
#include "linux/clipboard/PasteboardRecoveryTextCopier.h"
#include "linux/delivery/AccessibilityDeliveredTextObserver.h"
#include "linux/delivery/AccessibilityTextDeliverer.h"
#include "linux/filechooser/XdgPortalFileChooser.h"
#include "linux/desktop/X11ClientList.h"
#include "linux/hotkeys/DesktopHotkeyMonitor.h"
#include "linux/hotkeys/GlobalHotkeyMonitor.h"
#include "linux/hotkeys/GnomeShortcuts.h"
#include "linux/hotkeys/KdeShortcuts.h"
#include "linux/hotkeys/LinuxSecureInputProbe.h"
#include "linux/hotkeys/SwayShortcuts.h"
#include "linux/microphonetest/MicrophoneLevelTester.h"
#include "linux/platform/LinuxApplicationIdentityMonitor.h"
#include "linux/platform/LinuxDeviceCapabilityAssessor.h"
#include "linux/platform/LinuxPermissionService.h"
#include "linux/platform/XdgApplicationCatalog.h"
#include "linux/platform/XdgLoginItemManager.h"
#include "linux/pulseaudio/PulseAudioHardware.h"
#include "linux/recordings/DictationRecordings.h"
#include "linux/speech/PulseAudioSpeechBackend.h"
#include "linux/speech/WhisperEngineLoader.h"
#include "linux/speech/WhisperSpeechResources.h"
#include "linux/speech/WhisperSpeechService.h"
#include "linux/trace/LinuxCaptureTraceObserver.h"
#include "linux/wayland/WaylandDelivery.h"

#include <QCoreApplication>

namespace sovri {

namespace {

using namespace std::chrono_literals;

std::shared_ptr<SpeechTranscribing> makeSpeechService(const ApplicationPaths& paths,
                                                      const std::shared_ptr<PulseAudioHardware>& hardware,
                                                      const QProcessEnvironment& environment)
{
    auto audio = std::make_shared<PulseAudioSpeechBackend>(hardware, DictationRecordings(paths));
    auto resources = std::make_shared<WhisperSpeechResources>(paths.modelsDirectory() + QStringLiteral("/speech"),
                                                              ModelHubClient::defaultBaseAddress());
    SpeechIdleUnload idleUnload;
    // For bench/idle, which measures the program after the unload without waiting five minutes.
    bool valid = false;
    const int seconds = environment.value(QStringLiteral("SOVRI_SPEECH_IDLE_UNLOAD_SECONDS")).toInt(&valid);
    if (valid && seconds > 0)
        idleUnload.delay = std::chrono::seconds(seconds);
    return std::make_shared<WhisperSpeechService>(std::move(audio), std::move(resources),
                                                  std::make_shared<WhisperEngineLoader>(), WhisperAnalyzerOptions(),
                                                  std::move(idleUnload));
}

// The tray command a GNOME shortcut runs for a shortcut's action: GNOME only runs commands, so a
// shortcut there toggles what the tray menu toggles. None for the actions the menu has no entry for.
QString gnomeActionName(HotkeyAction action)
{
    switch (action) {
    case HotkeyAction::dictate:
    case HotkeyAction::dictateHandsFree: return applicationActionName(ApplicationAction::toggleDictation);
    case HotkeyAction::translate:
    case HotkeyAction::translateHandsFree: return applicationActionName(ApplicationAction::toggleTranslation);
    case HotkeyAction::pasteLastResult: return applicationActionName(ApplicationAction::pasteLastResult);
    case HotkeyAction::ask:
    case HotkeyAction::askHandsFree:
    case HotkeyAction::cancel: return {};
    }
    return {};
}

// The Wayland desktop's own shortcuts, for a session of a desktop we drive; none elsewhere.
std::unique_ptr<DesktopShortcuts> makeDesktopShortcuts(DesktopShortcutKind kind, const QProcessEnvironment& environment,
                                                       const ApplicationPaths& paths, const QString& program)
{
    switch (kind) {
    case DesktopShortcutKind::sway: {
        SwayShortcuts::Options options;
        options.socketPath = environment.value(QStringLiteral("SWAYSOCK"));
        return std::make_unique<SwayShortcuts>(std::move(options));
    }
    case DesktopShortcutKind::gnome:
        return std::make_unique<GnomeShortcuts>(GnomeShortcuts::Options{
            program.isEmpty() ? QCoreApplication::applicationFilePath() : program, &gnomeActionName});
    case DesktopShortcutKind::kde: {
        // KWin calls the single-instance name for a modifier tap; the user's earlier kwinrc values
        // are kept in the data folder until they are put back.
        KdeShortcuts::Options options;
        options.serviceName = ApplicationIdentity::bundleIdentifier;
        options.stateFolder = paths.rootDirectory();
        return std::make_unique<KdeShortcuts>(std::move(options));
    }
    case DesktopShortcutKind::none: break;
    }
    return nullptr;
}

std::shared_ptr<HotkeyMonitoring> makeHotkeyMonitor(const std::shared_ptr<LinuxSecureInputProbe>& probe,
                                                    const std::shared_ptr<NoticeRelay>& notices,
                                                    const QProcessEnvironment& environment,
                                                    const ApplicationPaths& paths, const QString& shortcutProgram)
{
    GlobalHotkeyMonitor::Options options;
    // The built-in shortcuts: the session pushes the user's own when it starts the monitor.
    options.definitions = UserPreferences::defaultHotkeys();
    options.modifierHoldDelay = 120ms;
    // Asked again when the probe says it changed, never on a timer.
    options.secureInputPollInterval = 0ms;
    options.secureInputCheck = [probe] { return probe->isSecure(); };
    // Shortcuts that stopped or cannot be had are the session's banner.
    const auto notice = [notices](const QString& text) { notices->post(text); };
    options.notices = notice;
    auto monitor = std::make_shared<GlobalHotkeyMonitor>(std::move(options));
    QObject::connect(probe.get(), &LinuxSecureInputProbe::changed, probe.get(),
                     [weak = std::weak_ptr<GlobalHotkeyMonitor>(monitor)] {
                         if (const std::shared_ptr<GlobalHotkeyMonitor> live = weak.lock())
                             live->secureInputChanged();
                     });
    std::unique_ptr<DesktopShortcuts> desktop =
        makeDesktopShortcuts(desktopShortcutKind(environment), environment, paths, shortcutProgram);
    if (!desktop)
        return monitor;
    // X RECORD keeps serving X11 applications beside the desktop's own shortcuts.
    DesktopHotkeyMonitor::Options desktopOptions;
    desktopOptions.definitions = UserPreferences::defaultHotkeys();
    desktopOptions.secureInputCheck = [probe] { return probe->isSecure(); };
    desktopOptions.notices = notice;
    return std::make_shared<DesktopHotkeyMonitor>(std::move(monitor), std::move(desktop), std::move(desktopOptions));
}

}  // namespace

QString AppDependencies::legacyApplicationRunningError()
{
    return QCoreApplication::translate("Localizable",
                                       "旧版 Sovri 工程身份仍在运行。请退出旧版后重新启动 Sovri，以安全迁移本地数据。");
}

AppDependencies AppDependencies::live(const QProcessEnvironment& environment,
                                      std::shared_ptr<ApplicationIdentityMonitoring> identityMonitor,
                                      const ApplicationDataMigrator& migrator, const QString& shortcutProgram)
{
    if (FixtureEnvironment::isFixtureMode(environment))
        return fixture(environment);

    const ApplicationPaths paths = ApplicationPaths::live(ApplicationIdentity::bundleIdentifier, environment);
    // One index of the desktop entries for the catalog, context capture and the legacy check.
    auto applications = XdgApplicationIndex::create(environment);
    XdgApplicationIndex::setShared(applications);
    if (!identityMonitor)
        identityMonitor = std::make_shared<LinuxApplicationIdentityMonitor>(environment, applications);
    // Before anything is moved or created: the legacy program may still be writing its folder.
    if (identityMonitor->legacyApplicationIsRunning())
        return fallback(legacyApplicationRunningError());

    std::optional<ApplicationDataMigrationResult> migration;
    try {
        migration = migrator.migrateIfNeeded(ApplicationPaths::legacy(environment), paths);
        paths.prepareDirectories();
    } catch (...) {
        // The text as the failure gives it; the session adds its own prefix.
        return fallback(describeMigrationFailure(std::current_exception()));
    }

    AppDependencies set;
    set.notices = std::make_shared<NoticeRelay>();
    auto preferences = std::make_shared<FilePreferencesRepository>(
        paths.preferencesFile(), std::make_shared<LinuxSecretStore>(),
        [notices = set.notices](const QString& notice) { notices->post(notice); });
    // The built-in model; the user's stored preferences are not read here.
    const QString modelIdentifier = UserPreferences::defaultLocalModelIdentifier();
    auto localRuntime = std::make_shared<LlamaLanguageModelRuntime>(modelIdentifier, paths.modelsDirectory());
    auto remoteRuntime = std::make_shared<OpenAICompatibleRemoteLanguageModelRuntime>();
    auto usage = std::make_shared<FileAIUsageRepository>(paths.aiUsageFile(),
                                                         [] { return QDateTime::currentDateTimeUtc(); });
    set.applicationPaths = paths;
    set.dataMigrationResult = migration;

    // One connection to the sound server for everything that asks it; it also puts back an output
    // mute an earlier run left behind.
    auto audioHardware = std::make_shared<PulseAudioHardware>(paths.rootDirectory());
    set.speech = makeSpeechService(paths, audioHardware, environment);
    set.microphoneTest = std::make_shared<MicrophoneLevelTester>(audioHardware);
    // One probe for the shortcuts, the capture, the paste and the edit observer: a screen locked
    // or a password field focused stops them all. The monitor's thread asks it at every key; it
    // lives on this thread and goes with the last of them.
    std::shared_ptr<LinuxSecureInputProbe> probe = LinuxSecureInputProbe::followingAccessibleFocus();
    const std::function<bool()> secureInput = [probe] { return probe->isSecure(); };
    set.context = std::make_shared<AccessibilityContextService>(secureInput);
    // Native Wayland windows take the compositor's clipboard and keys; X11 ones keep XTest. Before
    // the first reading of the focus, which it points at the compositor's windows.
    const WaylandDelivery wayland = WaylandDelivery::forDesktop(
        desktopShortcutKind(environment), [notices = set.notices](const QString& text) { notices->post(text); });
    wayland.install();
    set.textDelivery = std::make_shared<AccessibilityTextDeliverer>(
        AccessibilityTextDeliverer::Platform::live(secureInput, wayland.route, wayland.windows));
    set.recoveryText = wayland.recovery ? wayland.recovery : std::make_shared<PasteboardRecoveryTextCopier>();
    set.deliveredTextObserver = std::make_shared<AccessibilityDeliveredTextObserver>(secureInput);
    set.applicationCatalog = std::make_shared<XdgApplicationCatalog>(QLocale(), &X11ClientList::read, environment,
                                                                     applications);
    set.hotkeys = makeHotkeyMonitor(probe, set.notices, environment, paths, shortcutProgram);
    set.permissions = std::make_shared<LinuxPermissionService>(LinuxPermissionService::live(audioHardware));
    set.loginItem = std::make_shared<XdgLoginItemManager>(QString(), environment);
    set.identityMonitor = std::move(identityMonitor);
    set.history = std::make_shared<FileHistoryRepository>(paths.historyFile());
    set.dictionary = std::make_shared<FileDictionaryRepository>(paths.dictionaryFile());
    set.dictionarySuggestions = std::make_shared<FileDictionarySuggestionRepository>(paths.dictionarySuggestionsFile());
    set.preferences = std::move(preferences);
    set.aiUsage = usage;
    // The pipeline records into the very repository the session reads the usage from.
    set.intelligence = std::make_shared<PipelineIntelligenceService>(
        std::move(localRuntime), std::move(remoteRuntime), modelIdentifier, TextPipeline(), PromptComposer(),
        CloudPromptComposer(), DictionaryLearningPromptComposer(), std::move(usage));
    set.deviceCapabilities = std::make_shared<LinuxDeviceCapabilityAssessor>(paths.rootDirectory());
    set.captureTrace = std::make_shared<LinuxCaptureTraceObserver>();
    set.fileChooser = std::make_shared<XdgPortalFileChooser>();
    return set;
}

}  // namespace sovri
