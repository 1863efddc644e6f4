#pragma once

#include "app/dependencies/AppDependencies.h"
#include "app/session/AppSessionAudioFileStore.h"
#include "app/session/SessionClock.h"
#include "app/session/SessionEnums.h"
#include "app/session/SessionGadgets.h"
#include "app/session/SessionHelpers.h"
#include "app/session/SessionPreferences.h"
#include "app/session/SessionTask.h"
#include "app/session/ValueListModel.h"
#include "core/async/EventStream.h"
#include "core/model/ApplicationDescriptor.h"
#include "core/model/SidebarDestination.h"
#include "core/model/capture/CaptureSession.h"
#include "core/model/dictionary/DictionarySuggestionState.h"
#include "core/model/speech/AudioInputDevice.h"
#include "core/model/trace/CaptureTraceRecorder.h"
#include "core/storage/repositories/PreferenceSaveQueue.h"
#include "core/text/UsageStatistics.h"
#include "core/text/UsageTally.h"

#include <QDateTime>
#include <QHash>
#include <QProcessEnvironment>
#include <QSet>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

class CaptureController;
class CaptureNotices;
class RecordingExportChooser;
class SerialExecutor;
class FloatingPanelController;
class SessionPreferences;
class SystemPresentation;

// The application's one session: everything the windows, the tray panel, the HUD and onboarding
// show, and the one place views ask for work. User-interface thread only.
//
// Each value a view reads is a property whose setter notifies only when `==` says the value
// changed; an in-place edit (modify…) always notifies. Enumerations reach QML as case names,
// records as read-only gadgets (a null QVariant when absent), lists as ValueListModels. Derived
// values are computed on each read and notified whenever one of their inputs changes.
//
// Bookkeeping that no view reads (task handles, stamps, the save queue, the trigger stream) is
// plain private members. Asynchronous operations run as detached tasks whose bodies hold a
// QPointer<AppSession> and check it, and their stamp, after every co_await.
//
// The operations live in feature files: AppSession.cpp (construction, state, version strings),
// AppSessionDerived.cpp (derived values, microphone choice, saving, HUD), AppSessionStartup.cpp
// (start-up, permissions, system presentation), AppSessionReloads.cpp (reloads, retention,
// recordings), AppSessionSpeechResources.cpp (speech resources), AppSessionLearning.cpp (learning
// from corrections after a dictation, the learning toast), and the settings' operations:
// AppSessionPreferences.cpp (applying and saving preference changes), AppSessionShortcuts.cpp
// (shortcut definitions, the monitor), AppSessionMicrophone.cpp (microphones, the level test),
// AppSessionLocalModel.cpp (the local model's download, the consent), AppSessionIntelligence.cpp
// (AI mode, remote provider, connection test), AppSessionOnboarding.cpp (onboarding flags, prices),
// AppSessionHistory.cpp (the history list's pages, deletions, reprocessing, recording export),
// AppSessionDictionary.cpp (dictionary changes, suggestions, the history scan), AppSessionTones.cpp
// (application tones, the application catalog, the tone try-out) and AppSessionSettings.cpp (the
// settings window's faces).
class AppSession final : public QObject {
    Q_OBJECT

    // Navigation and presentation
    Q_PROPERTY(QString destination READ qmlDestination WRITE setQmlDestination NOTIFY destinationChanged)
    Q_PROPERTY(bool isModelDownloadConsentPresented READ isModelDownloadConsentPresented WRITE
                   setModelDownloadConsentPresented NOTIFY isModelDownloadConsentPresentedChanged)
    Q_PROPERTY(QString settingsTab READ qmlSettingsTab WRITE setQmlSettingsTab NOTIFY settingsTabChanged)
    Q_PROPERTY(bool isOnboardingPresented READ isOnboardingPresented WRITE setOnboardingPresented NOTIFY
                   isOnboardingPresentedChanged)
    Q_PROPERTY(QString colorScheme READ colorScheme NOTIFY colorSchemeChanged)

    // Live capture
    Q_PROPERTY(QString phase READ qmlPhase NOTIFY phaseChanged)
    Q_PROPERTY(QString activeMode READ qmlActiveMode NOTIFY activeModeChanged)
    Q_PROPERTY(QString partialTranscript READ partialTranscript NOTIFY partialTranscriptChanged)
    Q_PROPERTY(bool partialTranscriptIsStable READ partialTranscriptIsStable NOTIFY partialTranscriptIsStableChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(double captureElapsed READ captureElapsed NOTIFY captureElapsedChanged)
    Q_PROPERTY(bool isHandsFreeCapture READ isHandsFreeCapture NOTIFY isHandsFreeCaptureChanged)
    Q_PROPERTY(bool isQuickDictateCapture READ isQuickDictateCapture NOTIFY isQuickDictateCaptureChanged)
    Q_PROPERTY(bool quickDictateDetectedSpeech READ quickDictateDetectedSpeech NOTIFY quickDictateDetectedSpeechChanged)
    // Of the active capture only these parts reach QML (it carries the API key); null without one.
    Q_PROPERTY(QVariant activeSessionMode READ qmlActiveSessionMode NOTIFY activeSessionChanged)
    Q_PROPERTY(QVariant activeSessionIntelligenceMode READ qmlActiveSessionIntelligenceMode NOTIFY activeSessionChanged)
    Q_PROPERTY(QVariant activeSessionTargetLanguage READ qmlActiveSessionTargetLanguage NOTIFY activeSessionChanged)
    Q_PROPERTY(QVariant activeSessionApplicationName READ qmlActiveSessionApplicationName NOTIFY activeSessionChanged)
    Q_PROPERTY(QVariant activeSessionBundleIdentifier READ qmlActiveSessionBundleIdentifier NOTIFY activeSessionChanged)
    Q_PROPERTY(bool isStartingCapture READ isStartingCapture NOTIFY isStartingCaptureChanged)
    Q_PROPERTY(bool isWaitingForSpeechResources READ isWaitingForSpeechResources NOTIFY
                   isWaitingForSpeechResourcesChanged)
    Q_PROPERTY(bool isCleaningCapture READ isCleaningCapture NOTIFY isCleaningCaptureChanged)

    // HUD feedback and errors
    Q_PROPERTY(QVariant hudDeliveryFeedback READ qmlHudDeliveryFeedback NOTIFY hudDeliveryFeedbackChanged)
    Q_PROPERTY(bool isSilenceWarningVisible READ isSilenceWarningVisible NOTIFY isSilenceWarningVisibleChanged)
    Q_PROPERTY(QVariant silenceWarningDeviceName READ qmlSilenceWarningDeviceName NOTIFY silenceWarningDeviceNameChanged)
    Q_PROPERTY(QVariant captureError READ qmlCaptureError NOTIFY captureErrorChanged)
    Q_PROPERTY(QVariant currentError READ qmlCurrentError NOTIFY currentErrorChanged)
    Q_PROPERTY(QString lastResult READ lastResult NOTIFY lastResultChanged)
    Q_PROPERTY(QVariant recoveryPresentation READ qmlRecoveryPresentation NOTIFY recoveryPresentationChanged)
    Q_PROPERTY(QVariant dictionaryLearningToast READ qmlDictionaryLearningToast NOTIFY dictionaryLearningToastChanged)

    // History and usage
    Q_PROPERTY(sovri::ValueListModelBase* historyEntries READ historyEntriesModel CONSTANT)
    Q_PROPERTY(qint64 historyTotalCount READ historyTotalCount NOTIFY historyTotalCountChanged)
    // Every stored entry (the usage entries), not only the loaded page of the list.
    Q_PROPERTY(qint64 historyUsageCount READ historyUsageCount NOTIFY historyUsageEntriesChanged)
    Q_PROPERTY(bool historyHasMore READ historyHasMore NOTIFY historyHasMoreChanged)
    Q_PROPERTY(bool isLoadingHistoryPage READ isLoadingHistoryPage NOTIFY isLoadingHistoryPageChanged)
    Q_PROPERTY(quint64 historyListRevision READ historyListRevision NOTIFY historyListRevisionChanged)
    Q_PROPERTY(sovri::UsageStatisticsGadget usageStatistics READ qmlUsageStatistics NOTIFY usageStatisticsChanged)
    Q_PROPERTY(sovri::ValueListModelBase* recentHistoryEntries READ recentHistoryEntriesModel CONSTANT)
    Q_PROPERTY(QString historySearch READ historySearch WRITE setHistorySearch NOTIFY historySearchChanged)
    Q_PROPERTY(QVariant historyModeFilter READ qmlHistoryModeFilter WRITE setQmlHistoryModeFilter NOTIFY
                   historyModeFilterChanged)
    Q_PROPERTY(QDateTime usageStatisticsDay READ usageStatisticsDay NOTIFY usageStatisticsDayChanged)
    Q_PROPERTY(bool hasLoadedHistoryPage READ hasLoadedHistoryPage NOTIFY hasLoadedHistoryPageChanged)

    // Dictionary, suggestions and applications
    Q_PROPERTY(sovri::ValueListModelBase* availableApplications READ availableApplicationsModel CONSTANT)
    Q_PROPERTY(QVariantMap applicationDictationCounts READ qmlApplicationDictationCounts NOTIFY
                   applicationDictationCountsChanged)
    Q_PROPERTY(sovri::ValueListModelBase* dictionaryEntries READ dictionaryEntriesModel CONSTANT)
    Q_PROPERTY(sovri::ValueListModelBase* dictionarySuggestions READ dictionarySuggestionsModel CONSTANT)
    Q_PROPERTY(QVariant dictionarySuggestionScan READ qmlDictionarySuggestionScan NOTIFY dictionarySuggestionScanChanged)
    Q_PROPERTY(QString dictionarySearch READ dictionarySearch WRITE setDictionarySearch NOTIFY dictionarySearchChanged)

    // Devices, permissions and speech resources
    Q_PROPERTY(sovri::ValueListModelBase* audioInputDevices READ audioInputDevicesModel CONSTANT)
    Q_PROPERTY(bool isStarted READ isStarted NOTIFY isStartedChanged)
    // The start-up has applied what it found (onboarding, appearance, fixture staging).
    Q_PROPERTY(bool hasFinishedStartup READ hasFinishedStartup NOTIFY hasFinishedStartupChanged)
    Q_PROPERTY(bool microphonePermission READ microphonePermission NOTIFY microphonePermissionChanged)
    Q_PROPERTY(bool accessibilityPermission READ accessibilityPermission NOTIFY accessibilityPermissionChanged)
    // The Wayland desktop's own shortcut mechanism, as the settings and the guide name it, and what
    // it can and cannot do (texts of the Localizable table); both empty in an X11 session.
    Q_PROPERTY(QString desktopShortcutMechanism READ desktopShortcutMechanism CONSTANT)
    Q_PROPERTY(QString desktopShortcutNote READ desktopShortcutNote CONSTANT)
    // "gnome", "kde", "sway", or empty outside those Wayland desktops.
    Q_PROPERTY(QString desktopShortcutDesktop READ desktopShortcutDesktop CONSTANT)
    Q_PROPERTY(sovri::LanguageResourceStatusGadget speechResourceStatus READ qmlSpeechResourceStatus NOTIFY
                   speechResourceStatusChanged)

    // Preferences: one property per field on the object; a write there is an in-place change
    // (saving stays the caller's). The API key never reaches QML.
    Q_PROPERTY(sovri::SessionPreferences* preferences READ preferencesObject CONSTANT)
    Q_PROPERTY(bool hasSavedAPIKey READ hasSavedAPIKey NOTIFY hasSavedAPIKeyChanged)

    // Local model
    Q_PROPERTY(sovri::LocalModelStatusGadget modelStatus READ qmlModelStatus NOTIFY modelStatusChanged)
    Q_PROPERTY(QVariant localAIReadiness READ qmlLocalAIReadiness NOTIFY localAIReadinessChanged)
    // The capture that waits for the download consent, by case name; null when none waits.
    Q_PROPERTY(QVariant pendingModelCaptureMode READ qmlPendingModelCaptureMode NOTIFY pendingModelCaptureModeChanged)

    // Onboarding microphone test
    Q_PROPERTY(float onboardingMicrophoneLevel READ onboardingMicrophoneLevel NOTIFY onboardingMicrophoneLevelChanged)
    // The level that passes the test, for the meter to turn green by the same rule.
    Q_PROPERTY(float microphoneTestPassLevel READ microphoneTestPassLevelForView CONSTANT)
    Q_PROPERTY(bool isOnboardingMicrophoneTestRunning READ isOnboardingMicrophoneTestRunning NOTIFY
                   isOnboardingMicrophoneTestRunningChanged)
    Q_PROPERTY(bool onboardingMicrophoneTestPassed READ onboardingMicrophoneTestPassed NOTIFY
                   onboardingMicrophoneTestPassedChanged)
    Q_PROPERTY(QVariant onboardingMicrophoneTestError READ qmlOnboardingMicrophoneTestError NOTIFY
                   onboardingMicrophoneTestErrorChanged)

    // Visual fixture mode
    Q_PROPERTY(QVariant visualFixturePresentation READ qmlVisualFixturePresentation NOTIFY
                   visualFixturePresentationChanged)
    Q_PROPERTY(bool isPanelOnlyVisualFixture READ isPanelOnlyVisualFixture NOTIFY isPanelOnlyVisualFixtureChanged)
    Q_PROPERTY(bool visualFixtureReduceMotion READ visualFixtureReduceMotion NOTIFY visualFixtureReduceMotionChanged)
    Q_PROPERTY(bool visualFixtureIncreaseContrast READ visualFixtureIncreaseContrast NOTIFY
                   visualFixtureIncreaseContrastChanged)
    Q_PROPERTY(bool visualFixtureReduceTransparency READ visualFixtureReduceTransparency NOTIFY
                   visualFixtureReduceTransparencyChanged)

    // Hotkeys
    Q_PROPERTY(bool isShortcutConfigurationActive READ isShortcutConfigurationActive NOTIFY
                   isShortcutConfigurationActiveChanged)
    Q_PROPERTY(bool isHotkeyMonitorStarted READ isHotkeyMonitorStarted NOTIFY isHotkeyMonitorStartedChanged)

    // Derived values
    Q_PROPERTY(QString hudVisualState READ qmlHudVisualState NOTIFY hudVisualStateChanged)
    Q_PROPERTY(bool isCaptureInProgress READ isCaptureInProgress NOTIFY isCaptureInProgressChanged)
    Q_PROPERTY(bool canCancelCapture READ canCancelCapture NOTIFY canCancelCaptureChanged)
    Q_PROPERTY(bool activeCaptureUsesIntelligence READ activeCaptureUsesIntelligence NOTIFY
                   activeCaptureUsesIntelligenceChanged)
    Q_PROPERTY(QVariant translationLanguagePairText READ qmlTranslationLanguagePairText NOTIFY
                   translationLanguagePairTextChanged)
    Q_PROPERTY(bool showsHandsFreeStopHint READ showsHandsFreeStopHint NOTIFY showsHandsFreeStopHintChanged)
    Q_PROPERTY(QVariant activeModeShortcutDisplayName READ qmlActiveModeShortcutDisplayName NOTIFY
                   activeModeShortcutDisplayNameChanged)
    Q_PROPERTY(bool isLocalModelReady READ isLocalModelReady NOTIFY isLocalModelReadyChanged)
    Q_PROPERTY(bool isAIProcessingAvailable READ isAIProcessingAvailable NOTIFY isAIProcessingAvailableChanged)
    Q_PROPERTY(sovri::IntelligenceSummary intelligenceSummary READ intelligenceSummary NOTIFY intelligenceSummaryChanged)
    // Maps with the roles of the dictionary list, newest first.
    Q_PROPERTY(QVariantList recentlyLearnedEntries READ qmlRecentlyLearnedEntries NOTIFY recentlyLearnedEntriesChanged)
    Q_PROPERTY(QString currentMicrophoneName READ currentMicrophoneName NOTIFY currentMicrophoneNameChanged)

    // Version strings
    Q_PROPERTY(QString appShortVersionString READ appShortVersionString CONSTANT)
    Q_PROPERTY(QString appBuildVersionString READ appBuildVersionString CONSTANT)

public:
    using Environment = QHash<QString, QString>;
    using RecoveryPresentation = sovri::RecoveryPresentation;
    using DictionaryLearningToast = sovri::DictionaryLearningToast;
    using TaskHandle = std::optional<SessionTask>;

    static constexpr qint64 historyPageSize = 50;

    // Sets up state only: no task, stream, service call or file access until start().
    AppSession(AppDependencies dependencies, bool presentsFloatingPanels,
               Environment environment = processEnvironment(),
               std::shared_ptr<SessionClock> clock = SessionClock::system(), QObject* parent = nullptr);
    ~AppSession() override;

    // The process's environment, read once.
    static Environment processEnvironment();
    // The two forms of an environment: the session's, and the one programs are started with.
    static Environment environmentOf(const QProcessEnvironment& environment);
    static QProcessEnvironment processEnvironmentOf(const Environment& environment);
    // "Development" / "local" unless the build set a version.
    static QString appShortVersionString();
    static QString appBuildVersionString();

    // ---- Construction constants
    const AppDependencies& dependencies() const { return m_dependencies; }
    bool presentsFloatingPanels() const { return m_presentsFloatingPanels; }
    const Environment& environment() const { return m_environment; }
    SessionClock& clock() const { return *m_clock; }
    // Present exactly when the dependency set has a data folder.
    AppSessionAudioFileStore* audioFileStore() const { return m_audioFileStore.get(); }
    FloatingPanelController& hudController() const { return *m_hudController; }
    // The application's engine for the HUD content; without one the session makes its own at the
    // first show.
    void setQmlEngine(QQmlEngine* engine) { m_qmlEngine = engine; }
    // The HUD content made at start-up (its maker keeps it alive); without one the first show
    // makes it.
    void setHudContent(QQuickItem* content) { m_hudContent = content; }
    // Appearance and taskbar presence; without one applySystemPreferences changes nothing there.
    void setSystemPresentation(std::shared_ptr<SystemPresentation> presentation);
    SystemPresentation* systemPresentation() const { return m_systemPresentation.get(); }

    // ---- Navigation and presentation
    SidebarDestination destination() const { return m_destination; }
    void setDestination(SidebarDestination value);
    bool isModelDownloadConsentPresented() const { return m_isModelDownloadConsentPresented; }
    void setModelDownloadConsentPresented(bool value);
    SettingsTab settingsTab() const { return m_settingsTab; }
    void setSettingsTab(SettingsTab value);
    bool isOnboardingPresented() const { return m_isOnboardingPresented; }
    void setOnboardingPresented(bool value);
    // "light" or "dark": the scheme the system presentation reports.
    const QString& colorScheme() const { return m_colorScheme; }
    void setColorScheme(QString value);

    // ---- Live capture
    CapturePhase phase() const { return m_phase; }
    void setPhase(CapturePhase value);
    CaptureMode activeMode() const { return m_activeMode; }
    void setActiveMode(CaptureMode value);
    const QString& partialTranscript() const { return m_partialTranscript; }
    void setPartialTranscript(QString value);
    bool partialTranscriptIsStable() const { return m_partialTranscriptIsStable; }
    void setPartialTranscriptIsStable(bool value);
    float audioLevel() const { return m_audioLevel; }
    void setAudioLevel(float value);
    double captureElapsed() const { return m_captureElapsed; }
    void setCaptureElapsed(double value);
    bool isHandsFreeCapture() const { return m_isHandsFreeCapture; }
    void setHandsFreeCapture(bool value);
    bool isQuickDictateCapture() const { return m_isQuickDictateCapture; }
    void setQuickDictateCapture(bool value);
    bool quickDictateDetectedSpeech() const { return m_quickDictateDetectedSpeech; }
    void setQuickDictateDetectedSpeech(bool value);
    const std::optional<CaptureSession>& activeSession() const { return m_activeSession; }
    void setActiveSession(std::optional<CaptureSession> value);
    const std::optional<QUuid>& committedTextDeliverySessionID() const { return m_committedTextDeliverySessionID; }
    void setCommittedTextDeliverySessionID(std::optional<QUuid> value);
    bool isStartingCapture() const { return m_isStartingCapture; }
    void setStartingCapture(bool value);
    bool isWaitingForSpeechResources() const { return m_isWaitingForSpeechResources; }
    void setWaitingForSpeechResources(bool value);
    bool isCleaningCapture() const { return m_isCleaningCapture; }
    void setCleaningCapture(bool value);

    // ---- HUD feedback and errors
    const std::optional<HUDDeliveryFeedback>& hudDeliveryFeedback() const { return m_hudDeliveryFeedback; }
    void setHudDeliveryFeedback(std::optional<HUDDeliveryFeedback> value);
    bool isSilenceWarningVisible() const { return m_isSilenceWarningVisible; }
    void setSilenceWarningVisible(bool value);
    const std::optional<QString>& silenceWarningDeviceName() const { return m_silenceWarningDeviceName; }
    void setSilenceWarningDeviceName(std::optional<QString> value);
    const std::optional<QString>& captureError() const { return m_captureError; }
    void setCaptureError(std::optional<QString> value);
    // The application-wide error banner; operations report their failures here.
    const std::optional<QString>& currentError() const { return m_currentError; }
    void setCurrentError(std::optional<QString> value);
    // The error alert's answer.
    Q_INVOKABLE void dismissCurrentError() { setCurrentError(std::nullopt); }
    const QString& lastResult() const { return m_lastResult; }
    void setLastResult(QString value);
    const std::optional<RecoveryPresentation>& recoveryPresentation() const { return m_recoveryPresentation; }
    void setRecoveryPresentation(std::optional<RecoveryPresentation> value);
    const std::optional<DictionaryLearningToast>& dictionaryLearningToast() const { return m_dictionaryLearningToast; }
    void setDictionaryLearningToast(std::optional<DictionaryLearningToast> value);

    // ---- History and usage
    const QList<HistoryEntry>& historyEntries() const { return m_historyEntries->values(); }
    void setHistoryEntries(QList<HistoryEntry> value);
    void modifyHistoryEntries(const std::function<void(QList<HistoryEntry>&)>& edit);
    qint64 historyTotalCount() const { return m_historyTotalCount; }
    void setHistoryTotalCount(qint64 value);
    bool historyHasMore() const { return m_historyHasMore; }
    void setHistoryHasMore(bool value);
    bool isLoadingHistoryPage() const { return m_isLoadingHistoryPage; }
    void setLoadingHistoryPage(bool value);
    quint64 historyListRevision() const { return m_historyListRevision; }
    // Increments, wrapping; always notifies.
    void incrementHistoryListRevision();
    const UsageStatistics& usageStatistics() const { return m_usageStatistics; }
    void setUsageStatistics(UsageStatistics value);
    const QList<HistoryEntry>& recentHistoryEntries() const { return m_recentHistoryEntries->values(); }
    void setRecentHistoryEntries(QList<HistoryEntry> value);
    const QString& historySearch() const { return m_historySearch; }
    void setHistorySearch(QString value);
    const std::optional<CaptureMode>& historyModeFilter() const { return m_historyModeFilter; }
    void setHistoryModeFilter(std::optional<CaptureMode> value);
    const QList<HistoryEntry>& historyUsageEntries() const { return m_historyUsageEntries; }
    void setHistoryUsageEntries(QList<HistoryEntry> value);
    // With the tally of `value` counted already (in the zone of the session's clock).
    void setHistoryUsageEntries(QList<HistoryEntry> value, UsageTally tally);
    qint64 historyUsageCount() const { return m_historyUsageEntries.size(); }
    const QDateTime& usageStatisticsDay() const { return m_usageStatisticsDay; }
    void setUsageStatisticsDay(QDateTime value);
    const std::optional<QString>& loadedHistorySearch() const { return m_loadedHistorySearch; }
    void setLoadedHistorySearch(std::optional<QString> value);
    const std::optional<CaptureMode>& loadedHistoryMode() const { return m_loadedHistoryMode; }
    void setLoadedHistoryMode(std::optional<CaptureMode> value);
    bool hasLoadedHistoryPage() const { return m_hasLoadedHistoryPage; }
    void setHasLoadedHistoryPage(bool value);

    // ---- Dictionary, suggestions and applications
    const QList<ApplicationDescriptor>& availableApplications() const { return m_availableApplications->values(); }
    void setAvailableApplications(QList<ApplicationDescriptor> value);
    const QHash<QString, qint64>& applicationDictationCounts() const { return m_applicationDictationCounts; }
    void setApplicationDictationCounts(QHash<QString, qint64> value);
    const QList<DictionaryEntry>& dictionaryEntries() const { return m_dictionaryEntries->values(); }
    void setDictionaryEntries(QList<DictionaryEntry> value);
    void modifyDictionaryEntries(const std::function<void(QList<DictionaryEntry>&)>& edit);
    const QList<DictionarySuggestion>& dictionarySuggestions() const { return m_dictionarySuggestions->values(); }
    void setDictionarySuggestions(QList<DictionarySuggestion> value);
    const std::optional<DictionarySuggestionScanProgress>& dictionarySuggestionScan() const
    {
        return m_dictionarySuggestionScan;
    }
    void setDictionarySuggestionScan(std::optional<DictionarySuggestionScanProgress> value);
    const QString& dictionarySearch() const { return m_dictionarySearch; }
    void setDictionarySearch(QString value);
    const DictionarySuggestionState& dictionarySuggestionState() const { return m_dictionarySuggestionState; }
    void setDictionarySuggestionState(DictionarySuggestionState value);
    void modifyDictionarySuggestionState(const std::function<void(DictionarySuggestionState&)>& edit);

    // ---- Devices, permissions and speech resources
    const QList<AudioInputDevice>& audioInputDevices() const { return m_audioInputDevices->values(); }
    void setAudioInputDevices(QList<AudioInputDevice> value);
    bool isStarted() const { return m_isStarted; }
    bool hasFinishedStartup() const { return m_hasFinishedStartup; }
    void setFinishedStartup(bool value);
    void setStarted(bool value);
    bool microphonePermission() const { return m_microphonePermission; }
    void setMicrophonePermission(bool value);
    bool accessibilityPermission() const { return m_accessibilityPermission; }
    QString desktopShortcutMechanism() const;
    QString desktopShortcutNote() const;
    // Hands the recorder what the session's Wayland desktop keeps for itself, read off this thread.
    void readDesktopReservedShortcuts();
    QString desktopShortcutDesktop() const;
    // Passes the user's answer on writing the desktop's settings to a Wayland desktop's monitor.
    void allowDesktopShortcutConfiguration(bool allowed);
    void setAccessibilityPermission(bool value);
    const LanguageResourceStatus& speechResourceStatus() const { return m_speechResourceStatus; }
    void setSpeechResourceStatus(LanguageResourceStatus value);

    // ---- Preferences
    const UserPreferences& preferences() const { return m_preferences; }
    void setPreferences(UserPreferences value);
    // An in-place change of one or more fields: always notifies.
    void modifyPreferences(const std::function<void(UserPreferences&)>& edit);
    SessionPreferences* preferencesObject() const { return m_preferencesObject; }
    bool hasSavedAPIKey() const;

    // ---- Local model
    const LocalModelStatus& modelStatus() const { return m_modelStatus; }
    void setModelStatus(LocalModelStatus value);
    const std::optional<LocalAIReadiness>& localAIReadiness() const { return m_localAIReadiness; }
    void setLocalAIReadiness(std::optional<LocalAIReadiness> value);

    // ---- Onboarding microphone test
    float onboardingMicrophoneLevel() const { return m_onboardingMicrophoneLevel; }
    static float microphoneTestPassLevelForView() { return microphoneTestPassLevel; }
    void setOnboardingMicrophoneLevel(float value);
    bool isOnboardingMicrophoneTestRunning() const { return m_isOnboardingMicrophoneTestRunning; }
    void setOnboardingMicrophoneTestRunning(bool value);
    bool onboardingMicrophoneTestPassed() const { return m_onboardingMicrophoneTestPassed; }
    void setOnboardingMicrophoneTestPassed(bool value);
    const std::optional<QString>& onboardingMicrophoneTestError() const { return m_onboardingMicrophoneTestError; }
    void setOnboardingMicrophoneTestError(std::optional<QString> value);

    // ---- Visual fixture mode
    const std::optional<QString>& visualFixturePresentation() const { return m_visualFixturePresentation; }
    void setVisualFixturePresentation(std::optional<QString> value);
    bool isPanelOnlyVisualFixture() const { return m_isPanelOnlyVisualFixture; }
    void setPanelOnlyVisualFixture(bool value);
    bool visualFixtureReduceMotion() const { return m_visualFixtureReduceMotion; }
    void setVisualFixtureReduceMotion(bool value);
    bool visualFixtureIncreaseContrast() const { return m_visualFixtureIncreaseContrast; }
    void setVisualFixtureIncreaseContrast(bool value);
    bool visualFixtureReduceTransparency() const { return m_visualFixtureReduceTransparency; }
    void setVisualFixtureReduceTransparency(bool value);

    // ---- Hotkeys
    bool isShortcutConfigurationActive() const { return m_isShortcutConfigurationActive; }
    void setShortcutConfigurationActive(bool value);
    bool isHotkeyMonitorStarted() const { return m_isHotkeyMonitorStarted; }
    void setHotkeyMonitorStarted(bool value);

    // ---- Derived values (AppSessionDerived.cpp)
    CaptureHUDVisualState hudVisualState() const;
    bool isCaptureInProgress() const;
    bool canCancelCapture() const;
    bool activeCaptureUsesIntelligence() const;
    std::optional<QString> translationLanguagePairText() const;
    bool showsHandsFreeStopHint() const;
    std::optional<QString> activeModeShortcutDisplayName() const;
    bool isLocalModelReady() const;
    bool isAIProcessingAvailable() const;
    IntelligenceSummary intelligenceSummary() const;
    QList<DictionaryEntry> recentlyLearnedEntries() const;
    QString currentMicrophoneName() const;
    // The interface locale now: the preference, or the fixture language.
    QLocale appLocale() const;
    // `key` in the interface locale.
    QString localizedText(const QString& key) const;

    // ---- Microphone choice, saving, HUD (AppSessionDerived.cpp)
    void selectMicrophone(std::optional<QString> uid);
    void savePreferences();
    // What savePreferences compares with: the queued value, else the one in flight, else the
    // confirmed one.
    const UserPreferences& preferenceSaveBaseline() const;
    void prewarmSelectedMicrophone();
    void updateHUD();

    // ---- Start-up, permissions, system presentation (AppSessionStartup.cpp)
    // Runs once per process; every failure ends up in currentError.
    QCoro::Task<> start();
    QCoro::Task<> refreshPermissions(bool prompt);
    void applySystemPreferences();
    void reconcileLoginItemAfterMigration();
    // On activation: the usage day, then the permissions without prompting.
    QCoro::Task<> refreshDayAndPermissions();

    // ---- Reloads, retention, recordings (AppSessionReloads.cpp)
    // Throws the first repository or file error. Answers the entries it read when none had expired
    // (the history as it stands), none when it purged or read nothing.
    QCoro::Task<std::optional<QList<HistoryEntry>>> applyHistoryRetention(HistoryRetention retention, QDateTime now);
    // `history`: the entries the caller has just read, which are then not read again.
    QCoro::Task<> reloadData(std::optional<QList<HistoryEntry>> history = std::nullopt);
    QCoro::Task<> reloadHistoryUsage(std::optional<QList<HistoryEntry>> history = std::nullopt);
    // After a capture stored `saved` (none: it kept nothing) and the retention purge at `now`
    // (`purged`: it removed entries): the usage figures by those entries alone, without reading or
    // counting the history again, then the history page. While a full reload still reads, that
    // reload is made again instead, so that it sees the change.
    QCoro::Task<> reloadHistoryUsageAfterCapture(std::optional<HistoryEntry> saved, HistoryRetention retention,
                                                 bool purged, QDateTime now);
    QCoro::Task<> reloadDictionarySuggestions();
    void refreshUsageStatistics();
    QCoro::Task<> cleanUpOrphanRecordings();
    // The file of a history entry's recording inside the audio folder; touches no file.
    std::optional<QString> recordingURL(const std::optional<QString>& relativePath) const;
    // Stops at, and throws, the first failure.
    QCoro::Task<> deleteRecordings(QStringList relativePaths);
    // The first page of the history list; its failures go to currentError.
    QCoro::Task<> reloadHistory();
    // Rebuilds the visible suggestions from the stored state and the dictionary.
    void refreshDictionarySuggestions();

    // ---- The history list's operations (AppSessionHistory.cpp)
    // Stores the search as typed and the mode; loads the first page unless the loaded list already
    // answers the trimmed search and the mode.
    QCoro::Task<> loadHistory(QString search, std::optional<CaptureMode> mode);
    // Appends the next page of the loaded list, without entries already listed.
    QCoro::Task<> loadNextHistoryPage();
    // Task bodies: each ends with reloadHistoryUsage, whatever failed on the way.
    static QCoro::Task<> deleteHistoryEntryTask(QPointer<AppSession> self, HistoryEntry entry);
    static QCoro::Task<> deleteAllHistoryTask(QPointer<AppSession> self);
    // The guards, then the model over the entry's stored transcript; only finalText, status and
    // wasEnhanced change. An entry deleted (or the history cleared) meanwhile is not saved again.
    void reprocessHistoryEntry(const HistoryEntry& entry);
    static QCoro::Task<> reprocessHistoryEntryTask(QPointer<AppSession> self, HistoryEntry entry, IntelligenceMode mode,
                                                   std::optional<RemoteProviderConfiguration> provider);
    // Asks the chooser for a destination, then copies off the user-interface thread through a
    // temporary file renamed over the destination; reports by recordingExportFinished.
    void exportRecording(const HistoryEntry& entry);
    // The save dialog by default; tests give a scripted one.
    void setRecordingExportChooser(std::shared_ptr<RecordingExportChooser> chooser);
    // QML faces; an entry by its id among the loaded ones (one no longer listed does nothing). A
    // mode by case name, null for every mode.
    std::optional<HistoryEntry> loadedHistoryEntry(const QString& id) const;
    Q_INVOKABLE void loadHistoryFromView(const QString& search, const QVariant& mode);
    Q_INVOKABLE void loadNextHistoryPageFromView();
    Q_INVOKABLE void deleteHistoryEntryFromView(const QString& id);
    // The privacy settings' deletion of every entry and recording.
    Q_INVOKABLE void deleteAllHistory();
    Q_INVOKABLE void reprocessHistoryEntryFromView(const QString& id);
    Q_INVOKABLE void exportRecordingFromView(const QString& id);

    // ---- Speech resources (AppSessionSpeechResources.cpp)
    QCoro::Task<> refreshSpeechResourceStatus(bool cancellingPreparation);
    void prepareSpeechResources();
    bool isPreparingSpeechResources() const { return m_speechPreparationTask.has_value(); }

    // ---- Learning from corrections after a dictation, and its toast (AppSessionLearning.cpp)
    // How long the target is watched after one delivery.
    static constexpr std::chrono::seconds deliveredTextObservationWindow{60};
    // A candidate is learned at this confidence or above; one that is not a number never is.
    static constexpr double dictionaryLearningThreshold = 0.7;
    // How long the learning toast stays without the pointer on it (monotonic).
    static constexpr std::chrono::seconds dictionaryLearningToastDuration{3};
    // The application name sent with the onboarding's practice correction.
    static QString practiceApplicationName();
    // Ends the observation of an earlier delivery and watches this one's target for the user's
    // corrections, with the AI mode and provider of the preferences now.
    void observeDeliveredText(const QString& text, const TextDeliveryReceipt& receipt);
    // Classifies the onboarding's practice sentence before and after the user's correction and
    // learns from it; `token` is the calling task's.
    QCoro::Task<PracticeLearningOutcome> learnFromPracticeCorrection(QString original, QString corrected,
                                                                     CancellationToken token = CancellationToken::none());
    // (Re)starts the toast's 3-second dismissal for the toast with `toastID`.
    void setDictionaryLearningToastDismissal(const QUuid& toastID);
    // The HUD's hover over the toast: on it the toast stays, leaving it gives a fresh 3 seconds.
    Q_INVOKABLE void setDictionaryLearningToastHovering(bool hovering);
    // Hides the toast at once and deletes the entries it learned, then reloads the dictionary.
    Q_INVOKABLE void undoDictionaryLearning();
    // Reads the dictionary again, then rebuilds the visible suggestions and the usage figures; a
    // failed read goes to currentError and leaves the list as it was.
    QCoro::Task<> reloadDictionary();

    // ---- Dictionary operations, learned suggestions, the history scan (AppSessionDictionary.cpp)
    // At most this many classifications of the scan are outstanding at once.
    static constexpr qsizetype dictionarySuggestionScanWidth = 3;
    // Stores the entry as it is, then reloads; false, with "词典保存失败：…", when the store refused.
    QCoro::Task<bool> saveDictionaryEntry(DictionaryEntry entry);
    // Deletes by id in a task of its own, then reloads; several run side by side.
    void deleteDictionaryEntry(const DictionaryEntry& entry);
    // Parses, merges into the store and reloads; false with "词典导入失败：…" otherwise.
    QCoro::Task<bool> importDictionaryCSV(QString text);
    // The folder of the last CSV file the dictionary page imported from, kept for the process's
    // life (the preferences keep no such thing); empty before the first.
    const QString& lastDictionaryImportFolder() const { return m_lastDictionaryImportFolder; }
    void setLastDictionaryImportFolder(QString folder) { m_lastDictionaryImportFolder = std::move(folder); }
    // Nothing without usable AI or while a scan runs.
    Q_INVOKABLE void startDictionarySuggestionScan();
    // Starts no further classification; those under way finish and are handled.
    Q_INVOKABLE void stopDictionarySuggestionScan();
    bool isDictionarySuggestionScanRunning() const { return m_dictionarySuggestionScanTask.has_value(); }
    // Saves it as a learned entry in a task of its own; a second accept of the same pair while
    // the first runs is ignored.
    void acceptDictionarySuggestion(const DictionarySuggestion& suggestion);
    void ignoreDictionarySuggestion(const DictionarySuggestion& suggestion);
    QCoro::Task<> saveDictionarySuggestionState();
    // QML faces. Ids are entry ids as text, keys suggestion keys. A save's entry map has entryID
    // (empty: a new one), phrase, replacement, source (case name) and applicationBundleIdentifier
    // (empty: every application); the others keep the stored entry's values. Reports by
    // dictionaryEntrySaveFinished.
    Q_INVOKABLE qint64 saveDictionaryEntryFromView(const QVariantMap& entry);
    Q_INVOKABLE void deleteDictionaryEntries(const QStringList& entryIDs);
    // The entries among `entryIDs` that belong to one application lose their scope, saved one
    // after the other.
    Q_INVOKABLE void promoteDictionaryEntriesToGlobal(const QStringList& entryIDs);
    Q_INVOKABLE void acceptDictionarySuggestion(const QString& key);
    Q_INVOKABLE void ignoreDictionarySuggestion(const QString& key);
    std::optional<DictionaryEntry> dictionaryEntry(const QUuid& id) const;

    // ---- Application tones and the application catalog (AppSessionTones.cpp)
    // Trims the three texts (a blank one stores nothing); replaces the profile of that id in its
    // place, else adds it in name order; then saves the preferences.
    void saveAppTone(const AppToneProfile& profile, const std::optional<QString>& replacing = std::nullopt);
    void removeAppTone(const AppToneProfile& profile);
    // Reads the catalog and counts the history's dictations per application, in a task of its own.
    Q_INVOKABLE void refreshApplicationCatalog();
    // The sample rewritten with the instruction; none when AI is not usable, an input is blank, or
    // the request failed.
    QCoro::Task<std::optional<QString>> previewTone(ApplicationDescriptor application, QString instruction,
                                                    QString sample, CancellationToken token = CancellationToken::none());
    Q_INVOKABLE void saveAppTone(const QString& bundleIdentifier, const QString& applicationName,
                                 const QString& instruction, bool enabled);
    Q_INVOKABLE void removeAppTone(const QString& bundleIdentifier);
    // The default tone's instruction as given (empty clears it), saved.
    Q_INVOKABLE void saveDefaultToneInstruction(const QString& instruction);

    // ---- Shortcut definitions and the monitor (AppSessionShortcuts.cpp)
    // Pushes the shortcuts to the monitor and starts it (not while a shortcut is being recorded);
    // its triggers go into the session's trigger stream.
    void startHotkeyMonitor(bool reportsFailure);
    void stopHotkeyMonitor();
    // The consuming end of the trigger stream, made on first use; taken once by the capture flow.
    std::optional<EventStream<QueuedHotkeyTrigger>> takeHotkeyTriggerStream();
    quint64 hotkeyDispatchEpoch() const { return m_hotkeyDispatchEpoch; }
    // Adds `definition`, or puts it in the place of `replacing` (by id; appended when that one is
    // gone), under the rules: at most four per action, no signature twice, not during a capture.
    // True when stored and handed to the save.
    bool saveHotkey(const HotkeyDefinition& definition, const std::optional<HotkeyDefinition>& replacing);
    // saveHotkey, then true only once the written preferences hold the definition.
    QCoro::Task<bool> saveHotkeyAndConfirm(HotkeyDefinition definition, std::optional<HotkeyDefinition> replacing);
    // Every definition with its id; never an action's last one.
    void removeHotkey(const HotkeyDefinition& definition);
    Q_INVOKABLE void removeHotkey(const QString& definitionID);
    // Recording: the monitor is off and triggers are dropped in between. Each recorder names
    // itself (the guide's step and the settings sheet can be open together): the monitor restarts
    // when the last one ends; one recorder beginning or ending twice counts once.
    Q_INVOKABLE bool beginShortcutConfiguration(const QString& recorder = QString());
    Q_INVOKABLE void endShortcutConfiguration(const QString& recorder = QString());
    static inline const QString guideShortcutRecorder = QStringLiteral("guide");
    // A definition map has action and activation (case names), keyCode (null for none),
    // modifiers, usesFunctionKey and displayName. `replacingID`: a stored definition's id, or
    // empty. Reports by hotkeySaveFinished.
    Q_INVOKABLE qint64 saveHotkeyAndConfirmFromView(const QVariantMap& definition, const QString& replacingID);
    static std::optional<HotkeyDefinition> hotkeyFromView(const QVariantMap& map);

    // ---- Microphone devices and the level test (AppSessionMicrophone.cpp)
    // Reads the microphones again; a saved one no longer listed is forgotten (an empty list
    // proves nothing and clears nothing).
    QCoro::Task<> refreshAudioInputDevices();
    Q_INVOKABLE void refreshAudioInputDevicesFromView();
    void forgetUnlistedMicrophone(const QList<AudioInputDevice>& devices);
    // A level of at least this passes the test.
    static constexpr float microphoneTestPassLevel = 0.12f;
    // Not during a capture; replaces a test that runs.
    Q_INVOKABLE void startMicrophoneTest();
    Q_INVOKABLE void stopMicrophoneTest(bool resetsResult);
    // Ends the run of `generation` while it is current, with `message` as the test's notice.
    void finishMicrophoneTest(const QUuid& generation, std::optional<QString> message);

    // ---- Local model download and preparation (AppSessionLocalModel.cpp)
    // With the download approved starts the download-and-load unless it runs; without, asks.
    Q_INVOKABLE void prepareLocalModel();
    // The consent asked for from the settings (no capture waits), whatever state the data folder
    // is in: the approval comes first.
    void requestModelDownloadConsent();
    // The card shows "paused" at once; the service keeps the partial download.
    Q_INVOKABLE void pauseLocalModelDownload();
    // Removes the partial download and its checkpoint.
    Q_INVOKABLE void stopLocalModelDownload();
    QCoro::Task<> suspendLocalModelPreparation();
    // The quit hook: pauses a download or load that runs.
    QCoro::Task<> pauseLocalModelPreparationIfActive();
    // The consent's answers: "下载并启用", "使用基础听写", "稍后".
    Q_INVOKABLE void approveModelDownload();
    Q_INVOKABLE void continueWithoutLocalModel();
    Q_INVOKABLE void dismissModelDownloadConsent();
    bool isPreparingLocalModel() const { return m_modelLoadTask.has_value(); }

    // ---- AI mode and remote provider (AppSessionIntelligence.cpp)
    // Refused during a capture with a notice; `local` with the download approved prepares the
    // model unless its download is paused.
    void setIntelligenceMode(IntelligenceMode mode);
    Q_INVOKABLE void setIntelligenceMode(const QString& mode);
    // Stores the trimmed configuration and the remote mode; true once both are written, the key
    // in the secret store, and still current.
    QCoro::Task<bool> saveRemoteProvider(RemoteProviderConfiguration configuration);
    // Empties the key (a remote mode falls back to raw); true once that is written.
    QCoro::Task<bool> clearRemoteAPIKey();
    // The one-message probe of the trimmed configuration; never throws, changes nothing.
    QCoro::Task<RemoteConnectionTestOutcome> testRemoteConnection(RemoteProviderConfiguration configuration,
                                                                  CancellationToken token = CancellationToken::none());
    // QML faces: each returns the request's number and reports by signal. A configuration map has
    // `provider` (case name), `baseURL`, `modelIdentifier`; fields left out, the key above all,
    // keep the preferences' values.
    Q_INVOKABLE qint64 saveRemoteProviderFromView(const QVariantMap& configuration);
    Q_INVOKABLE qint64 clearRemoteAPIKeyFromView();
    Q_INVOKABLE qint64 testRemoteConnectionFromView(const QVariantMap& configuration);
    // The test answers "连接测试已取消".
    Q_INVOKABLE void cancelConnectionTest(qint64 id);
    RemoteProviderConfiguration remoteProviderFromView(const QVariantMap& map) const;

    // ---- Onboarding flags and model prices (AppSessionOnboarding.cpp)
    // Both end a microphone test (clearing its result) and a shortcut recording, and save.
    Q_INVOKABLE void completeOnboarding();
    // From the first step; the completed flag stays.
    Q_INVOKABLE void restartOnboarding();
    // Replaces the price of the same model, letter case aside, in its place; else appends.
    void saveModelPrice(const AIModelPrice& price);
    // A map with modelIdentifier, currency (case name), inputPerMillion, cachedInputPerMillion,
    // outputPerMillion and offPeakFactor (null for none); one without identifier or currency does
    // nothing.
    Q_INVOKABLE void saveModelPrice(const QVariantMap& price);
    // Every price of that model, letter case aside.
    Q_INVOKABLE void removeModelPrice(const QString& modelIdentifier);

    // ---- Preference changes and their persistence (AppSessionPreferences.cpp)
    // Applies the system-level differences from the last applied value (else `from`) to the
    // current preferences and queues them for saving; one save at a time, the newest value last.
    void applyPreferenceChange(const UserPreferences& from, const UserPreferences& to);
    void applyPreferenceDifferences(const UserPreferences& from, const UserPreferences& to);
    // Completes once no save is running or queued.
    QCoro::Task<> waitForPreferenceSaves();
    const PreferenceSaveQueue& preferenceSaveQueue() const { return m_preferenceSaveQueue; }
    // Whether the secret store holds the API key of the confirmed value (a refused key is written
    // again by the next save that carries it).
    bool preferenceKeyStored() const { return m_preferenceKeyStored; }
    // As savePreferences, but writes the current value even when it is the confirmed one (to
    // retry a key the secret store refused).
    void savePreferencesWritingAgain();
    // A retention whose history purge runs after the first successful write holding it.
    const std::optional<HistoryRetention>& pendingRetentionApplication() const { return m_pendingRetentionApplication; }
    void setPendingRetentionApplication(std::optional<HistoryRetention> value);
    // By case name; an unknown one disarms.
    Q_INVOKABLE void setPendingRetentionApplicationFromView(const QString& retention);

    // ---- Fixture captures, the delivery probe, the visual fixture mode
    CaptureSession makeFixtureCaptureSession(CaptureMode mode, IntelligenceMode intelligenceMode) const;
    // Arms the delivery probe of the process's arguments, or of `arguments` (program first).
    void startDeliveryProbe();
    void startDeliveryProbe(const QStringList& arguments);
    // The probe's signal arrived: the first time only, pastes the last result.
    void runDeliveryProbe();
    void applyVisualFixturePresentation();

    // ---- Notices of a capture and the paste of a given text (app/capture/CaptureNotices.h)
    CaptureNotices& captureNotices() const { return *m_captureNotices; }
    // Into the field focused now; an empty text does nothing.
    Q_INVOKABLE void pasteText(const QString& text);
    // The recovery notice's actions: copy its text again, close it.
    Q_INVOKABLE void copyRecoveryTextAgain();
    Q_INVOKABLE void dismissRecoveryPresentation();

    // ---- The capture (app/capture/): the controller owns its bookkeeping, the session its state
    CaptureController& capture() const { return *m_capture; }
    // The entry points of the menu, the panel, the HUD and onboarding; modes by case name.
    Q_INVOKABLE void toggleCapture(const QString& mode);
    void toggleCapture(CaptureMode mode);
    Q_INVOKABLE void cancelCapture(bool resetHotkeyState);
    Q_INVOKABLE void finishCapture();
    Q_INVOKABLE void enterHandsFreeMode(const QString& mode);
    // The mode of a capture that waits for the consent to the model download.
    const std::optional<CaptureMode>& pendingModelCaptureMode() const { return m_pendingModelCaptureMode; }
    void setPendingModelCaptureMode(std::optional<CaptureMode> value);
    // Ends the observation of the last delivered text, if one runs.
    void cancelDeliveredTextObservation();

    // ---- The settings tabs' faces (AppSessionSettings.cpp)
    // With `prompt` the permissions are read once more afterwards, since the accessibility switch
    // reads as on only once the bus has answered.
    Q_INVOKABLE void refreshPermissionsFromView(bool prompt);
    Q_INVOKABLE void refreshSpeechResourceStatusFromView();
    Q_INVOKABLE void prepareSpeechResourcesFromView() { prepareSpeechResources(); }

    // ---- QML entry points
    Q_INVOKABLE void selectMicrophoneFromView(const QVariant& uid);
    Q_INVOKABLE void savePreferencesFromView() { savePreferences(); }

    // ---- The settings window (AppSessionSettings.cpp)
    Q_INVOKABLE void clearCurrentError() { setCurrentError(std::nullopt); }
    // The error text trimmed, and the error cleared; empty when there was none.
    Q_INVOKABLE QString takeCurrentError();

    // ---- QML faces of the typed values above
    QString qmlDestination() const;
    void setQmlDestination(const QString& value);
    QString qmlSettingsTab() const;
    void setQmlSettingsTab(const QString& value);
    QString qmlPhase() const;
    QString qmlActiveMode() const;
    QVariant qmlActiveSessionMode() const;
    QVariant qmlActiveSessionIntelligenceMode() const;
    QVariant qmlActiveSessionTargetLanguage() const;
    QVariant qmlActiveSessionApplicationName() const;
    QVariant qmlActiveSessionBundleIdentifier() const;
    QVariant qmlHudDeliveryFeedback() const;
    QVariant qmlSilenceWarningDeviceName() const;
    QVariant qmlCaptureError() const;
    QVariant qmlCurrentError() const;
    QVariant qmlRecoveryPresentation() const;
    QVariant qmlDictionaryLearningToast() const;
    ValueListModelBase* historyEntriesModel() const { return m_historyEntries; }
    UsageStatisticsGadget qmlUsageStatistics() const;
    ValueListModelBase* recentHistoryEntriesModel() const { return m_recentHistoryEntries; }
    QVariant qmlHistoryModeFilter() const;
    void setQmlHistoryModeFilter(const QVariant& value);
    ValueListModelBase* availableApplicationsModel() const { return m_availableApplications; }
    QVariantMap qmlApplicationDictationCounts() const;
    ValueListModelBase* dictionaryEntriesModel() const { return m_dictionaryEntries; }
    ValueListModelBase* dictionarySuggestionsModel() const { return m_dictionarySuggestions; }
    QVariant qmlDictionarySuggestionScan() const;
    ValueListModelBase* audioInputDevicesModel() const { return m_audioInputDevices; }
    LanguageResourceStatusGadget qmlSpeechResourceStatus() const;
    LocalModelStatusGadget qmlModelStatus() const;
    QVariant qmlLocalAIReadiness() const;
    QVariant qmlPendingModelCaptureMode() const;
    QVariant qmlOnboardingMicrophoneTestError() const;
    QVariant qmlVisualFixturePresentation() const;
    QString qmlHudVisualState() const;
    QVariant qmlTranslationLanguagePairText() const;
    QVariant qmlActiveModeShortcutDisplayName() const;
    QVariantList qmlRecentlyLearnedEntries() const;

signals:
    void destinationChanged();
    void isModelDownloadConsentPresentedChanged();
    void settingsTabChanged();
    void isOnboardingPresentedChanged();
    void colorSchemeChanged();

    void phaseChanged();
    void activeModeChanged();
    void partialTranscriptChanged();
    void partialTranscriptIsStableChanged();
    void audioLevelChanged();
    void captureElapsedChanged();
    void isHandsFreeCaptureChanged();
    void isQuickDictateCaptureChanged();
    void quickDictateDetectedSpeechChanged();
    void activeSessionChanged();
    void committedTextDeliverySessionIDChanged();
    void isStartingCaptureChanged();
    void isWaitingForSpeechResourcesChanged();
    void isCleaningCaptureChanged();

    void hudDeliveryFeedbackChanged();
    void isSilenceWarningVisibleChanged();
    void silenceWarningDeviceNameChanged();
    void captureErrorChanged();
    void currentErrorChanged();
    void lastResultChanged();
    void recoveryPresentationChanged();
    void dictionaryLearningToastChanged();

    void historyEntriesChanged();
    void historyTotalCountChanged();
    void historyHasMoreChanged();
    void isLoadingHistoryPageChanged();
    void historyListRevisionChanged();
    void usageStatisticsChanged();
    void recentHistoryEntriesChanged();
    void historySearchChanged();
    void historyModeFilterChanged();
    void historyUsageEntriesChanged();
    void usageStatisticsDayChanged();
    void loadedHistorySearchChanged();
    void loadedHistoryModeChanged();
    void hasLoadedHistoryPageChanged();

    void availableApplicationsChanged();
    void applicationDictationCountsChanged();
    void dictionaryEntriesChanged();
    void dictionarySuggestionsChanged();
    void dictionarySuggestionScanChanged();
    void dictionarySearchChanged();
    void dictionarySuggestionStateChanged();

    void audioInputDevicesChanged();
    void isStartedChanged();
    void hasFinishedStartupChanged();
    void microphonePermissionChanged();
    void accessibilityPermissionChanged();
    void speechResourceStatusChanged();

    void preferencesChanged();
    void hasSavedAPIKeyChanged();

    void modelStatusChanged();
    void localAIReadinessChanged();
    void pendingModelCaptureModeChanged();

    void onboardingMicrophoneLevelChanged();
    void isOnboardingMicrophoneTestRunningChanged();
    void onboardingMicrophoneTestPassedChanged();
    void onboardingMicrophoneTestErrorChanged();

    void visualFixturePresentationChanged();
    void isPanelOnlyVisualFixtureChanged();
    void visualFixtureReduceMotionChanged();
    void visualFixtureIncreaseContrastChanged();
    void visualFixtureReduceTransparencyChanged();

    void isShortcutConfigurationActiveChanged();
    void isHotkeyMonitorStartedChanged();

    void hudVisualStateChanged();
    void isCaptureInProgressChanged();
    void canCancelCaptureChanged();
    void activeCaptureUsesIntelligenceChanged();
    void translationLanguagePairTextChanged();
    void showsHandsFreeStopHintChanged();
    void activeModeShortcutDisplayNameChanged();
    void isLocalModelReadyChanged();
    void isAIProcessingAvailableChanged();
    void intelligenceSummaryChanged();
    void recentlyLearnedEntriesChanged();
    void currentMicrophoneNameChanged();

    // Results of the QML faces, by request number. `outcome`: succeeded, message,
    // latencyMilliseconds and modelIdentifier (null when absent).
    void hotkeySaveFinished(qint64 id, bool ok);
    void remoteProviderSaveFinished(qint64 id, bool ok);
    void remoteAPIKeyClearFinished(qint64 id, bool ok);
    void connectionTestFinished(qint64 id, const QVariantMap& outcome);
    void dictionaryEntrySaveFinished(qint64 id, bool ok);

    // A recording's copy ended (a cancelled choice sends nothing).
    void recordingExportFinished(bool succeeded);
    // A preparation of speech resources ended (published, dropped or cancelled).
    void speechPreparationFinished();
    // The session needs the user's answer in the main window (the model download consent): show,
    // raise and activate it.
    void activationRequested();

private:
    // The change rule: store and notify only when the value differs.
    template<typename T> void assign(T& field, T value, void (AppSession::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }
    void connectDerivedNotifications();
    // ---- Preferences: members of AppSessionPreferences.cpp
    // The save path of applyPreferenceChange: one save at a time, the newest queued value next.
    void startPreferenceSave(UserPreferences value);
    static QCoro::Task<> performPreferenceSave(QPointer<AppSession> self, UserPreferences value, SessionTask task);
    // The failure path of a write of `failed`: the confirmed value and its system settings back.
    void rollBackFailedPreferenceSave(const UserPreferences& failed, const std::exception_ptr& failure);
    void resumePreferenceSaveWaiters();

    // ---- Construction constants
    const AppDependencies m_dependencies;
    const bool m_presentsFloatingPanels;
    const Environment m_environment;
    const std::shared_ptr<SessionClock> m_clock;
    const std::unique_ptr<AppSessionAudioFileStore> m_audioFileStore;
    FloatingPanelController* const m_hudController;
    std::shared_ptr<SystemPresentation> m_systemPresentation;
    QPointer<QQmlEngine> m_qmlEngine;
    QQmlEngine* m_ownQmlEngine = nullptr;
    // The HUD content, made at its first show and reshown after.
    QPointer<QQuickItem> m_hudContent;
    SessionPreferences* const m_preferencesObject;
    const std::unique_ptr<CaptureNotices> m_captureNotices;

    // ---- Observed state
    SidebarDestination m_destination = SidebarDestination::home;
    bool m_isModelDownloadConsentPresented = false;
    SettingsTab m_settingsTab = SettingsTab::general;
    bool m_isOnboardingPresented = false;
    QString m_colorScheme = QStringLiteral("light");

    CapturePhase m_phase = CapturePhase::idle;
    CaptureMode m_activeMode = CaptureMode::dictation;
    QString m_partialTranscript;
    bool m_partialTranscriptIsStable = false;
    float m_audioLevel = 0;
    double m_captureElapsed = 0;
    bool m_isHandsFreeCapture = false;
    bool m_isQuickDictateCapture = false;
    bool m_quickDictateDetectedSpeech = false;
    std::optional<CaptureSession> m_activeSession;
    std::optional<QUuid> m_committedTextDeliverySessionID;
    bool m_isStartingCapture = false;
    bool m_isWaitingForSpeechResources = false;
    bool m_isCleaningCapture = false;

    std::optional<HUDDeliveryFeedback> m_hudDeliveryFeedback;
    bool m_isSilenceWarningVisible = false;
    std::optional<QString> m_silenceWarningDeviceName;
    std::optional<QString> m_captureError;
    std::optional<QString> m_currentError;
    QString m_lastResult;
    std::optional<RecoveryPresentation> m_recoveryPresentation;
    std::optional<DictionaryLearningToast> m_dictionaryLearningToast;

    ValueListModel<HistoryEntry>* const m_historyEntries;
    qint64 m_historyTotalCount = 0;
    bool m_historyHasMore = false;
    bool m_isLoadingHistoryPage = false;
    quint64 m_historyListRevision = 0;
    UsageStatistics m_usageStatistics;
    ValueListModel<HistoryEntry>* const m_recentHistoryEntries;
    QString m_historySearch;
    std::optional<CaptureMode> m_historyModeFilter;
    QList<HistoryEntry> m_historyUsageEntries;
    UsageTally m_usageTally;  // the sums of m_historyUsageEntries
    QDateTime m_usageStatisticsDay;
    std::optional<QString> m_loadedHistorySearch;
    std::optional<CaptureMode> m_loadedHistoryMode;
    bool m_hasLoadedHistoryPage = false;

    ValueListModel<ApplicationDescriptor>* const m_availableApplications;
    QHash<QString, qint64> m_applicationDictationCounts;
    ValueListModel<DictionaryEntry>* const m_dictionaryEntries;
    ValueListModel<DictionarySuggestion>* const m_dictionarySuggestions;
    std::optional<DictionarySuggestionScanProgress> m_dictionarySuggestionScan;
    QString m_dictionarySearch;
    QString m_lastDictionaryImportFolder;
    DictionarySuggestionState m_dictionarySuggestionState;

    ValueListModel<AudioInputDevice>* const m_audioInputDevices;
    bool m_isStarted = false;
    bool m_hasFinishedStartup = false;
    bool m_microphonePermission = false;
    bool m_accessibilityPermission = false;
    LanguageResourceStatus m_speechResourceStatus;

    UserPreferences m_preferences;

    LocalModelStatus m_modelStatus;
    std::optional<LocalAIReadiness> m_localAIReadiness;

    float m_onboardingMicrophoneLevel = 0;
    bool m_isOnboardingMicrophoneTestRunning = false;
    bool m_onboardingMicrophoneTestPassed = false;
    std::optional<QString> m_onboardingMicrophoneTestError;

    std::optional<QString> m_visualFixturePresentation;
    bool m_isPanelOnlyVisualFixture = false;
    bool m_visualFixtureReduceMotion = false;
    bool m_visualFixtureIncreaseContrast = false;
    bool m_visualFixtureReduceTransparency = false;

    bool m_isShortcutConfigurationActive = false;
    // Who records while it is active.
    QSet<QString> m_shortcutRecorders;
    bool m_isHotkeyMonitorStarted = false;

    // ---- Bookkeeping: no view reads it, so it notifies nobody
    // Capture (the rest is the capture controller's and its notices')
    std::optional<CaptureMode> m_pendingModelCaptureMode;
    TaskHandle m_deliveredTextObservationTask;
    TaskHandle m_dictionaryLearningToastTask;
    // History and dictionary
    QUuid m_historyPageGeneration;
    QUuid m_historyUsageGeneration;
    bool m_historyUsageReading = false;
    // Read by reprocessings before they save: a deletion or a clear counts from its first wait, and
    // only one that succeeded keeps counting after it ends, so a failed one drops no later save.
    QSet<QUuid> m_deletedHistoryEntryIDs;
    QHash<QUuid, int> m_historyDeletionsUnderway;
    int m_historyClearsUnderway = 0;
    quint64 m_historyClearCount = 0;
    bool historyEntryWasRemoved(const QUuid& id, quint64 clearCountAtStart) const;
    std::shared_ptr<RecordingExportChooser> m_recordingExportChooser;
    std::shared_ptr<SerialExecutor> m_exportWorker;
    // Counts the usage figures' words off the user-interface thread.
    std::shared_ptr<SerialExecutor> m_usageWorker;
    static QCoro::Task<> copyRecording(QPointer<AppSession> self, QString source, QString destination);
    TaskHandle m_dictionarySuggestionScanTask;
    // Speech resources
    TaskHandle m_speechPreparationTask;
    std::optional<QUuid> m_speechPreparationRequestID;
    QUuid m_languageResourceRefreshRequestID;
    // Preferences
    PreferenceSaveQueue m_preferenceSaveQueue;
    TaskHandle m_preferenceSaveTask;
    QList<std::function<void()>> m_preferenceSaveWaiters;
    std::optional<UserPreferences> m_lastAppliedSystemPreferences;
    std::optional<HistoryRetention> m_pendingRetentionApplication;
    bool m_preferenceKeyStored = true;
    // Local model
    TaskHandle m_modelLoadTask;
    // Microphone test
    TaskHandle m_microphoneTestTask;
    std::optional<QUuid> m_microphoneTestGeneration;
    std::optional<QUuid> m_microphoneTestSessionID;
    // Hotkeys and the delivery probe
    std::shared_ptr<QObject> m_deliveryProbeObserver;
    std::optional<EventStreamProducer<QueuedHotkeyTrigger>> m_hotkeyTriggerContinuation;
    std::optional<EventStream<QueuedHotkeyTrigger>> m_hotkeyTriggerStream;
    quint64 m_hotkeyDispatchEpoch = 0;

    // ---- Learning: members of AppSessionLearning.cpp
    // The body of the observation of one delivery: classifies each edit the observer reports, in
    // order, until the window ends, the stream or a classification fails, or `task` is cancelled.
    static QCoro::Task<> learnFromDeliveredTextCorrections(QPointer<AppSession> session, QString text,
                                                           TextDeliveryReceipt receipt, IntelligenceMode mode,
                                                           std::optional<RemoteProviderConfiguration> remoteProvider,
                                                           SessionTask task);
    static QCoro::Task<PracticeLearningOutcome> learnFromPractice(QPointer<AppSession> session, QString original,
                                                                  QString corrected, CancellationToken token);
    // Saves the decision's confident, new candidates as learned entries; when any was saved,
    // reloads the dictionary and shows the toast. Answers how many were saved (0 once a save fails).
    static QCoro::Task<qint64> saveLearnedCorrections(QPointer<AppSession> session, DictionaryLearningDecision decision,
                                                      QString applicationName);
    void showDictionaryLearningToast(const QList<DictionaryEntry>& saved, const QString& applicationName);
    static QCoro::Task<> dismissLearningToastAfterDelay(QPointer<AppSession> session, QUuid toastID, SessionTask task);
    static QCoro::Task<> deleteLearnedToastEntries(QPointer<AppSession> session, DictionaryLearningToast toast);
    // Takes a dictionary read: true with the list set, false with the failure in currentError.
    bool acceptDictionaryRead(std::optional<QList<DictionaryEntry>> entries, const std::exception_ptr& error);

    // ---- Dictionary: members of AppSessionDictionary.cpp
    static QCoro::Task<> runDictionaryDeletion(QPointer<AppSession> session, DictionaryEntry entry);
    static QCoro::Task<> runDictionaryPromotion(QPointer<AppSession> session, QList<DictionaryEntry> entries);
    static QCoro::Task<> runDictionarySuggestionScan(QPointer<AppSession> session, IntelligenceMode mode,
                                                     std::optional<RemoteProviderConfiguration> remoteProvider,
                                                     SessionTask task);
    static QCoro::Task<> runDictionarySuggestionAccept(QPointer<AppSession> session, DictionarySuggestion suggestion);
    // Keys of the suggestions whose accept runs.
    QSet<QString> m_acceptingSuggestionKeys;

    // ---- Tones: members of AppSessionTones.cpp
    static QCoro::Task<> runApplicationCatalogRefresh(QPointer<AppSession> session);

    // ---- Start-up, permissions, system presentation: members of AppSessionStartup.cpp
    // ---- Reloads, retention, recordings: members of AppSessionReloads.cpp
    // ---- Shortcuts: members of AppSessionShortcuts.cpp
    // True, with the notice, during a capture or its cleanup.
    bool refusesShortcutChangeDuringCapture();

    // ---- Local model: members of AppSessionLocalModel.cpp
    static QCoro::Task<> runLocalModelPreparation(QPointer<AppSession> self, SessionTask task);
    void endModelStatusPoll();
    TaskHandle m_modelStatusPoll;

    // ---- AI mode and provider: members of AppSessionIntelligence.cpp
    void saveConfirmingKey();
    qint64 nextViewRequestID();
    qint64 m_viewRequestCounter = 0;
    QHash<qint64, CancellationToken> m_connectionTests;

    // ---- Microphone test: members of AppSessionMicrophone.cpp
    static QCoro::Task<> runMicrophoneTest(QPointer<AppSession> self, std::optional<QUuid> previousSessionID,
                                           QUuid generation, SessionTask task);

    // ---- Speech resources: members of AppSessionSpeechResources.cpp
    // The body of one preparation; publishes only while `request` is still the current one.
    static QCoro::Task<> runSpeechPreparation(QPointer<AppSession> self, QString language, QUuid request,
                                              SessionTask task);

    // Last: made once the rest of the session is, gone before it.
    std::unique_ptr<CaptureController> m_capture;
};

}  // namespace sovri
