/*
 * Holds the application's observable state and tells QML and other listeners when it changes.
 * Plain values go through assign(), which gets the member, the new value and its signal; lists
 * live in models that report whether they changed; the modify functions edit and then signal
 * without a comparison. The qml-prefixed functions translate this state for views, with enums as
 * case names and absent values as null. Construction sets the starting state before the capture
 * controller is made, and destruction ends pending work before the panel and the engine go.
 */
#include "app/session/AppSession.h"

#include "app/capture/CaptureController.h"
#include "app/capture/CaptureNotices.h"
#include "app/dependencies/NoticeRelay.h"
#include "app/session/SessionListRows.h"
#include "app/session/SessionPreferences.h"
#include "app/session/SystemPresentation.h"
#include "linux/panels/FloatingPanelController.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

namespace sovri {

namespace {

template<typename E> QVariant optionalCaseName(const std::optional<E>& value)
{
    // The case name is a plain string, which views can compare directly; without a value QML gets
    // null.
    return value ? QVariant(json::caseName(*value)) : qmlNull();
}

QString versionOr(const char* built, const char* fallback)
{
    // Trimming makes a build value of spaces count as missing, so the fallback is used for it as
    // well.
    const QString version = QString::fromUtf8(built).trimmed();
    return version.isEmpty() ? QString::fromLatin1(fallback) : version;
}

}  // namespace

// The initialisers read m_dependencies, not the parameter, which has been moved from by then.
// Without application paths there is no audio file store, and a null clock becomes the system
// clock. SessionPreferences and CaptureNotices receive the session while it is still being built,
// so their constructors must not use members initialised later. The speech and model statuses
// begin with a "checking" text, to be replaced through their setters.
AppSession::AppSession(AppDependencies dependencies, bool presentsFloatingPanels, Environment environment,
                       std::shared_ptr<SessionClock> clock, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_presentsFloatingPanels(presentsFloatingPanels),
      m_environment(std::move(environment)),
      m_clock(clock ? std::move(clock) : SessionClock::system()),
      m_audioFileStore(m_dependencies.applicationPaths
                           ? std::make_unique<AppSessionAudioFileStore>(m_dependencies.applicationPaths->audioDirectory())
                           : nullptr),
      m_hudController(new FloatingPanelController(FloatingPanelController::Role::passiveHUD, this)),
      m_preferencesObject(new SessionPreferences(*this)),
      m_captureNotices(std::make_unique<CaptureNotices>(*this)),
      m_historyEntries(makeSessionListModel(historyEntryRoles(), this)),
      m_recentHistoryEntries(makeSessionListModel(historyEntryRoles(), this)),
      m_availableApplications(makeSessionListModel(applicationDescriptorRoles(), this)),
      m_dictionaryEntries(makeSessionListModel(dictionaryEntryRoles(), this)),
      m_dictionarySuggestions(makeSessionListModel(dictionarySuggestionRoles(), this)),
      m_audioInputDevices(makeSessionListModel(audioInputDeviceRoles(), this)),
      m_speechResourceStatus{LanguageResourceState::available, QStringLiteral("zh_CN"), std::nullopt,
                             QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "正在检查语音资源"))},
      m_modelStatus(LocalModelState::unavailable, QString(), 0,
                    QString::fromUtf8(QT_TRANSLATE_NOOP("Localizable", "正在检查本地模型")), 0, 0),
      m_historyPageGeneration(QUuid::createUuid()),
      m_historyUsageGeneration(QUuid::createUuid()),
      m_languageResourceRefreshRequestID(QUuid::createUuid())
{
    // One reading of the clock serves both the statistics and their day. Two readings could fall
    // on either side of midnight and disagree.
    const QDateTime now = m_clock->now();
    const QTimeZone zone = m_clock->timeZone();
    m_usageStatistics = UsageStatistics::compute({}, now, zone);
    // The day is stored as its midnight in the clock's zone, not as the current moment.
    m_usageStatisticsDay = QDateTime(now.toTimeZone(zone).date(), QTime(0, 0), zone);
    connectDerivedNotifications();
    // Made in the body because it receives the whole session, whose members are all initialised by
    // now.
    m_capture = std::make_unique<CaptureController>(*this);
    // What a service tells while it carries on (the keyring that could not be read) is the banner.
    if (m_dependencies.notices)
        connect(m_dependencies.notices.get(), &NoticeRelay::posted, this,
                [this](const QString& notice) { setCurrentError(notice); });
    // The desktop's accessibility switch, turned on or off outside the program.
    if (m_dependencies.permissions)
        m_dependencies.permissions->followAccessibility(this, [this](bool granted) { setAccessibilityPermission(granted); });
}

// Waiting save callers are taken out of the member first and then queued on the application
// object. With the session as their context, Qt would drop the calls when the session is
// destroyed, and the callers would never resume.
AppSession::~AppSession()
{
    // The observation and the toast's timer end at their next resumption, which is queued.
    cancelDeliveredTextObservation();
    if (m_dictionaryLearningToastTask)
        m_dictionaryLearningToastTask->cancel();
    // Callers still waiting for saves resume after the session is gone (they hold no reference).
    for (const auto& resume : std::exchange(m_preferenceSaveWaiters, {}))
        QTimer::singleShot(0, QCoreApplication::instance(), resume);
    // The HUD content belongs to the panel; both go before the engine that made the content.
    delete m_hudController;
    delete m_ownQmlEngine;
}

AppSession::Environment AppSession::processEnvironment()
{
    // Read once, at the first call, and kept for the life of the process; variables changed later
    // are not seen here.
    static const Environment environment = environmentOf(QProcessEnvironment::systemEnvironment());
    return environment;
}

AppSession::Environment AppSession::environmentOf(const QProcessEnvironment& environment)
{
    Environment values;
    for (const QString& key : environment.keys())
        values.insert(key, environment.value(key));
    return values;
}

QProcessEnvironment AppSession::processEnvironmentOf(const Environment& environment)
{
    // Starts empty, so the result has just the given variables and does not add those of the
    // running process. This is the reverse of environmentOf().
    QProcessEnvironment result;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

QString AppSession::appShortVersionString()
{
    // The number comes from the build; an empty one reads as "Development".
    return versionOr(SOVRI_MARKETING_VERSION, "Development");
}

QString AppSession::appBuildVersionString()
{
    return versionOr(SOVRI_BUILD_NUMBER, "local");
}

void AppSession::setSystemPresentation(std::shared_ptr<SystemPresentation> presentation)
{
    // Replaces the earlier object and shares ownership of the new one. No signal goes out, so
    // whoever needs the change must ask again.
    m_systemPresentation = std::move(presentation);
}

// ---- Setters: the change rule

void AppSession::setDestination(SidebarDestination value)
{
    // The pattern of the plain setters: the value arrives by copy or move, and is moved on to
    // assign() with the member and the matching signal. Writing the member directly would leave
    // bindings on the old value, and a wrong signal here would refresh the wrong ones.
    assign(m_destination, std::move(value), &AppSession::destinationChanged);
}

void AppSession::setModelDownloadConsentPresented(bool value)
{
    assign(m_isModelDownloadConsentPresented, std::move(value), &AppSession::isModelDownloadConsentPresentedChanged);
}

void AppSession::setSettingsTab(SettingsTab value)
{
    assign(m_settingsTab, std::move(value), &AppSession::settingsTabChanged);
}

void AppSession::setOnboardingPresented(bool value)
{
    assign(m_isOnboardingPresented, std::move(value), &AppSession::isOnboardingPresentedChanged);
}

void AppSession::setColorScheme(QString value)
{
    assign(m_colorScheme, std::move(value), &AppSession::colorSchemeChanged);
}

void AppSession::setPhase(CapturePhase value)
{
    // The phase is set on its own; the flags for starting, waiting and cleaning have their own
    // setters, so a caller that moves between phases must update those as well.
    assign(m_phase, std::move(value), &AppSession::phaseChanged);
}

void AppSession::setActiveMode(CaptureMode value)
{
    // This is separate from the mode inside the active session: qmlActiveMode() reads this member,
    // qmlActiveSessionMode() reads the session.
    assign(m_activeMode, std::move(value), &AppSession::activeModeChanged);
}

void AppSession::setPartialTranscript(QString value)
{
    assign(m_partialTranscript, std::move(value), &AppSession::partialTranscriptChanged);
}

void AppSession::setPartialTranscriptIsStable(bool value)
{
    assign(m_partialTranscriptIsStable, std::move(value), &AppSession::partialTranscriptIsStableChanged);
}

void AppSession::setAudioLevel(float value)
{
    assign(m_audioLevel, std::move(value), &AppSession::audioLevelChanged);
}

void AppSession::setCaptureElapsed(double value)
{
    assign(m_captureElapsed, std::move(value), &AppSession::captureElapsedChanged);
}

void AppSession::setHandsFreeCapture(bool value)
{
    assign(m_isHandsFreeCapture, std::move(value), &AppSession::isHandsFreeCaptureChanged);
}

void AppSession::setQuickDictateCapture(bool value)
{
    assign(m_isQuickDictateCapture, std::move(value), &AppSession::isQuickDictateCaptureChanged);
}

void AppSession::setQuickDictateDetectedSpeech(bool value)
{
    assign(m_quickDictateDetectedSpeech, std::move(value), &AppSession::quickDictateDetectedSpeechChanged);
}

void AppSession::setActiveSession(std::optional<CaptureSession> value)
{
    // The five qmlActiveSession functions read this one member, so nullopt turns them all to null
    // together.
    assign(m_activeSession, std::move(value), &AppSession::activeSessionChanged);
}

void AppSession::setCommittedTextDeliverySessionID(std::optional<QUuid> value)
{
    assign(m_committedTextDeliverySessionID, std::move(value), &AppSession::committedTextDeliverySessionIDChanged);
}

void AppSession::setStartingCapture(bool value)
{
    assign(m_isStartingCapture, std::move(value), &AppSession::isStartingCaptureChanged);
}

void AppSession::setWaitingForSpeechResources(bool value)
{
    assign(m_isWaitingForSpeechResources, std::move(value), &AppSession::isWaitingForSpeechResourcesChanged);
}

void AppSession::setCleaningCapture(bool value)
{
    assign(m_isCleaningCapture, std::move(value), &AppSession::isCleaningCaptureChanged);
}

void AppSession::setHudDeliveryFeedback(std::optional<HUDDeliveryFeedback> value)
{
    assign(m_hudDeliveryFeedback, std::move(value), &AppSession::hudDeliveryFeedbackChanged);
}

void AppSession::setSilenceWarningVisible(bool value)
{
    assign(m_isSilenceWarningVisible, std::move(value), &AppSession::isSilenceWarningVisibleChanged);
}

void AppSession::setSilenceWarningDeviceName(std::optional<QString> value)
{
    assign(m_silenceWarningDeviceName, std::move(value), &AppSession::silenceWarningDeviceNameChanged);
}

void AppSession::setCaptureError(std::optional<QString> value)
{
    // The capture error and the current error are separate members; clearing one leaves the other
    // standing.
    assign(m_captureError, std::move(value), &AppSession::captureErrorChanged);
}

void AppSession::setCurrentError(std::optional<QString> value)
{
    // Besides direct callers, the notice relay connected in the constructor ends here, so a later
    // notice replaces the error shown before it.
    assign(m_currentError, std::move(value), &AppSession::currentErrorChanged);
}

void AppSession::setLastResult(QString value)
{
    assign(m_lastResult, std::move(value), &AppSession::lastResultChanged);
}

void AppSession::setRecoveryPresentation(std::optional<RecoveryPresentation> value)
{
    assign(m_recoveryPresentation, std::move(value), &AppSession::recoveryPresentationChanged);
}

void AppSession::setDictionaryLearningToast(std::optional<DictionaryLearningToast> value)
{
    assign(m_dictionaryLearningToast, std::move(value), &AppSession::dictionaryLearningToastChanged);
}

void AppSession::setHistoryTotalCount(qint64 value)
{
    assign(m_historyTotalCount, std::move(value), &AppSession::historyTotalCountChanged);
}

void AppSession::setHistoryHasMore(bool value)
{
    assign(m_historyHasMore, std::move(value), &AppSession::historyHasMoreChanged);
}

void AppSession::setLoadingHistoryPage(bool value)
{
    assign(m_isLoadingHistoryPage, std::move(value), &AppSession::isLoadingHistoryPageChanged);
}

void AppSession::setUsageStatistics(UsageStatistics value)
{
    assign(m_usageStatistics, std::move(value), &AppSession::usageStatisticsChanged);
}

void AppSession::setHistorySearch(QString value)
{
    assign(m_historySearch, std::move(value), &AppSession::historySearchChanged);
}

void AppSession::setHistoryModeFilter(std::optional<CaptureMode> value)
{
    // Here nullopt means no filter by mode. Views reach this through setQmlHistoryModeFilter(),
    // which checks the name first.
    assign(m_historyModeFilter, std::move(value), &AppSession::historyModeFilterChanged);
}

void AppSession::setHistoryUsageEntries(QList<HistoryEntry> value)
{
    // The tally must be computed before the list is moved in the next statement; afterwards
    // `value` would no longer hold the entries. Days are counted in the clock's zone.
    UsageTally tally = UsageTally::of(value, m_clock->timeZone());
    setHistoryUsageEntries(std::move(value), std::move(tally));
}

void AppSession::setHistoryUsageEntries(QList<HistoryEntry> value, UsageTally tally)
{
    // The tally is stored before assign() can signal, so a listener that reads it finds the one
    // for the new entries. The caller must pass a tally made from this same list, as nothing here
    // compares the two.
    m_usageTally = std::move(tally);
    assign(m_historyUsageEntries, std::move(value), &AppSession::historyUsageEntriesChanged);
}

void AppSession::setUsageStatisticsDay(QDateTime value)
{
    // Expects the start of a day in the clock's zone, the form the constructor gives it.
    assign(m_usageStatisticsDay, std::move(value), &AppSession::usageStatisticsDayChanged);
}

void AppSession::setLoadedHistorySearch(std::optional<QString> value)
{
    assign(m_loadedHistorySearch, std::move(value), &AppSession::loadedHistorySearchChanged);
}

void AppSession::setLoadedHistoryMode(std::optional<CaptureMode> value)
{
    assign(m_loadedHistoryMode, std::move(value), &AppSession::loadedHistoryModeChanged);
}

void AppSession::setHasLoadedHistoryPage(bool value)
{
    assign(m_hasLoadedHistoryPage, std::move(value), &AppSession::hasLoadedHistoryPageChanged);
}

void AppSession::setApplicationDictationCounts(QHash<QString, qint64> value)
{
    assign(m_applicationDictationCounts, std::move(value), &AppSession::applicationDictationCountsChanged);
}

void AppSession::setDictionarySuggestionScan(std::optional<DictionarySuggestionScanProgress> value)
{
    assign(m_dictionarySuggestionScan, std::move(value), &AppSession::dictionarySuggestionScanChanged);
}

void AppSession::setDictionarySearch(QString value)
{
    assign(m_dictionarySearch, std::move(value), &AppSession::dictionarySearchChanged);
}

void AppSession::setDictionarySuggestionState(DictionarySuggestionState value)
{
    assign(m_dictionarySuggestionState, std::move(value), &AppSession::dictionarySuggestionStateChanged);
}

void AppSession::setFinishedStartup(bool value)
{
    assign(m_hasFinishedStartup, std::move(value), &AppSession::hasFinishedStartupChanged);
}

void AppSession::setStarted(bool value)
{
    assign(m_isStarted, std::move(value), &AppSession::isStartedChanged);
}

void AppSession::setMicrophonePermission(bool value)
{
    assign(m_microphonePermission, std::move(value), &AppSession::microphonePermissionChanged);
}

void AppSession::setAccessibilityPermission(bool value)
{
    // Also called from the desktop's accessibility switch, which the constructor follows, so the
    // value can change without any action in the program.
    assign(m_accessibilityPermission, std::move(value), &AppSession::accessibilityPermissionChanged);
}

void AppSession::setSpeechResourceStatus(LanguageResourceStatus value)
{
    assign(m_speechResourceStatus, std::move(value), &AppSession::speechResourceStatusChanged);
}

void AppSession::setPreferences(UserPreferences value)
{
    // Replaces the preferences as a whole. To change a few fields of the current ones use
    // modifyPreferences(), which cannot bring back old values of the other fields from an outdated
    // copy.
    assign(m_preferences, std::move(value), &AppSession::preferencesChanged);
}

void AppSession::setModelStatus(LocalModelStatus value)
{
    assign(m_modelStatus, std::move(value), &AppSession::modelStatusChanged);
}

void AppSession::setPendingModelCaptureMode(std::optional<CaptureMode> value)
{
    // An optional enum is cheap to copy, so it is passed on without a move.
    assign(m_pendingModelCaptureMode, value, &AppSession::pendingModelCaptureModeChanged);
}

void AppSession::setLocalAIReadiness(std::optional<LocalAIReadiness> value)
{
    assign(m_localAIReadiness, std::move(value), &AppSession::localAIReadinessChanged);
}

void AppSession::setOnboardingMicrophoneLevel(float value)
{
    assign(m_onboardingMicrophoneLevel, std::move(value), &AppSession::onboardingMicrophoneLevelChanged);
}

void AppSession::setOnboardingMicrophoneTestRunning(bool value)
{
    assign(m_isOnboardingMicrophoneTestRunning, std::move(value), &AppSession::isOnboardingMicrophoneTestRunningChanged);
}

void AppSession::setOnboardingMicrophoneTestPassed(bool value)
{
    assign(m_onboardingMicrophoneTestPassed, std::move(value), &AppSession::onboardingMicrophoneTestPassedChanged);
}

void AppSession::setOnboardingMicrophoneTestError(std::optional<QString> value)
{
    assign(m_onboardingMicrophoneTestError, std::move(value), &AppSession::onboardingMicrophoneTestErrorChanged);
}

void AppSession::setVisualFixturePresentation(std::optional<QString> value)
{
    assign(m_visualFixturePresentation, std::move(value), &AppSession::visualFixturePresentationChanged);
}

void AppSession::setPanelOnlyVisualFixture(bool value)
{
    assign(m_isPanelOnlyVisualFixture, std::move(value), &AppSession::isPanelOnlyVisualFixtureChanged);
}

void AppSession::setVisualFixtureReduceMotion(bool value)
{
    assign(m_visualFixtureReduceMotion, std::move(value), &AppSession::visualFixtureReduceMotionChanged);
}

void AppSession::setVisualFixtureIncreaseContrast(bool value)
{
    assign(m_visualFixtureIncreaseContrast, std::move(value), &AppSession::visualFixtureIncreaseContrastChanged);
}

void AppSession::setVisualFixtureReduceTransparency(bool value)
{
    assign(m_visualFixtureReduceTransparency, std::move(value), &AppSession::visualFixtureReduceTransparencyChanged);
}

void AppSession::setShortcutConfigurationActive(bool value)
{
    assign(m_isShortcutConfigurationActive, std::move(value), &AppSession::isShortcutConfigurationActiveChanged);
}

void AppSession::setHotkeyMonitorStarted(bool value)
{
    assign(m_isHotkeyMonitorStarted, std::move(value), &AppSession::isHotkeyMonitorStartedChanged);
}

// ---- Lists and in-place changes

void AppSession::setHistoryEntries(QList<HistoryEntry> value)
{
    // The model takes the new rows first and tells whether anything changed; the signal follows
    // only then, so listeners already read the new list.
    if (m_historyEntries->assign(std::move(value)))
        emit historyEntriesChanged();
}

void AppSession::modifyHistoryEntries(const std::function<void(QList<HistoryEntry>&)>& edit)
{
    // The edit works on a copy, so the model keeps its old rows until the edit has returned, and
    // views never see a half-edited list.
    QList<HistoryEntry> entries = m_historyEntries->values();
    edit(entries);
    m_historyEntries->assign(std::move(entries));
    // Sent whatever assign() returned, unlike in setHistoryEntries(); an edit that changes nothing
    // still notifies.
    emit historyEntriesChanged();
}

void AppSession::incrementHistoryListRevision()
{
    // The counter rises before the signal, so a listener reads the new number. It serves as a mark
    // of change and is independent of the rows themselves.
    ++m_historyListRevision;
    emit historyListRevisionChanged();
}

void AppSession::setRecentHistoryEntries(QList<HistoryEntry> value)
{
    if (m_recentHistoryEntries->assign(std::move(value)))
        emit recentHistoryEntriesChanged();
}

void AppSession::setAvailableApplications(QList<ApplicationDescriptor> value)
{
    if (m_availableApplications->assign(std::move(value)))
        emit availableApplicationsChanged();
}

void AppSession::setDictionaryEntries(QList<DictionaryEntry> value)
{
    // As with the history, an assignment the model reports as no change stays silent.
    if (m_dictionaryEntries->assign(std::move(value)))
        emit dictionaryEntriesChanged();
}

void AppSession::modifyDictionaryEntries(const std::function<void(QList<DictionaryEntry>&)>& edit)
{
    // The same steps as for the history entries: copy, edit, assign, then one signal regardless of
    // the result. Several changes belong in one edit, since each call copies the whole list.
    QList<DictionaryEntry> entries = m_dictionaryEntries->values();
    edit(entries);
    m_dictionaryEntries->assign(std::move(entries));
    emit dictionaryEntriesChanged();
}

void AppSession::setDictionarySuggestions(QList<DictionarySuggestion> value)
{
    if (m_dictionarySuggestions->assign(std::move(value)))
        emit dictionarySuggestionsChanged();
}

void AppSession::modifyDictionarySuggestionState(const std::function<void(DictionarySuggestionState&)>& edit)
{
    // The edit changes the member itself, not a copy, so code called from within the edit sees the
    // state partly changed. One signal covers the whole edit.
    edit(m_dictionarySuggestionState);
    emit dictionarySuggestionStateChanged();
}

void AppSession::setAudioInputDevices(QList<AudioInputDevice> value)
{
    // Scanning the devices again and finding the same list need not disturb the views: the signal
    // depends on the model's answer.
    if (m_audioInputDevices->assign(std::move(value)))
        emit audioInputDevicesChanged();
}

void AppSession::modifyPreferences(const std::function<void(UserPreferences&)>& edit)
{
    // Edits in place and signals once at the end, however many fields changed. The signal is sent
    // even if the edit changed nothing. This function itself does not save the preferences.
    edit(m_preferences);
    emit preferencesChanged();
}

bool AppSession::hasSavedAPIKey() const
{
    // Tells only whether the remote provider's key has any text, not whether the provider accepts
    // it.
    return !m_preferences.remoteProvider.apiKey.isEmpty();
}

// ---- QML faces

QString AppSession::qmlDestination() const
{
    // Views see the enum as its case name, the same text that setQmlDestination() takes back.
    return json::caseName(m_destination);
}

void AppSession::setQmlDestination(const QString& value)
{
    // An unknown name is ignored and the page stays where it was. A known one goes through
    // setDestination(), so the change is signalled as from C++.
    if (const auto destination = json::caseNamed<SidebarDestination>(value))
        setDestination(*destination);
}

QString AppSession::qmlSettingsTab() const
{
    return json::caseName(m_settingsTab);
}

void AppSession::setQmlSettingsTab(const QString& value)
{
    // The same rule as for the destination: a name without a matching tab leaves the current tab
    // open.
    if (const auto tab = json::caseNamed<SettingsTab>(value))
        setSettingsTab(*tab);
}

QString AppSession::qmlPhase() const
{
    return json::caseName(m_phase);
}

QString AppSession::qmlActiveMode() const
{
    return json::caseName(m_activeMode);
}

QVariant AppSession::qmlActiveSessionMode() const
{
    // Taken from the running session, not from m_activeMode; null says that no session is active.
    return m_activeSession ? QVariant(json::caseName(m_activeSession->mode())) : qmlNull();
}

QVariant AppSession::qmlActiveSessionIntelligenceMode() const
{
    return m_activeSession ? QVariant(json::caseName(m_activeSession->intelligenceMode())) : qmlNull();
}

QVariant AppSession::qmlActiveSessionTargetLanguage() const
{
    // There are two ways to have no language: no session at all, or a session without a target.
    // The first is settled here, the second is left to qmlOptionalText().
    return m_activeSession ? qmlOptionalText(m_activeSession->targetLanguage()) : qmlNull();
}

QVariant AppSession::qmlActiveSessionApplicationName() const
{
    // The name is passed as it is, so a session whose application has an empty name gives an empty
    // string, while null still means no session.
    return m_activeSession ? QVariant(m_activeSession->context().applicationName) : qmlNull();
}

QVariant AppSession::qmlActiveSessionBundleIdentifier() const
{
    return m_activeSession ? qmlOptionalText(m_activeSession->context().bundleIdentifier) : qmlNull();
}

QVariant AppSession::qmlHudDeliveryFeedback() const
{
    return optionalCaseName(m_hudDeliveryFeedback);
}

QVariant AppSession::qmlSilenceWarningDeviceName() const
{
    return qmlOptionalText(m_silenceWarningDeviceName);
}

QVariant AppSession::qmlCaptureError() const
{
    return qmlOptionalText(m_captureError);
}

QVariant AppSession::qmlCurrentError() const
{
    return qmlOptionalText(m_currentError);
}

QVariant AppSession::qmlRecoveryPresentation() const
{
    // Views get a gadget built from the current value at each read, so one they have kept does not
    // follow later changes.
    return optionalGadget<RecoveryPresentationGadget>(m_recoveryPresentation);
}

QVariant AppSession::qmlDictionaryLearningToast() const
{
    return optionalGadget<DictionaryLearningToastGadget>(m_dictionaryLearningToast);
}

UsageStatisticsGadget AppSession::qmlUsageStatistics() const
{
    // Converts the statistics at each read; a view that needs several figures can read the gadget
    // once and use its fields.
    return UsageStatisticsGadget::from(m_usageStatistics);
}

QVariant AppSession::qmlHistoryModeFilter() const
{
    return optionalCaseName(m_historyModeFilter);
}

void AppSession::setQmlHistoryModeFilter(const QVariant& value)
{
    // Null and undefined both clear the filter. This comes first because they have no name to look
    // up and would otherwise be ignored like an unknown mode.
    if (value.isNull() || !value.isValid()) {
        setHistoryModeFilter(std::nullopt);
        return;
    }
    // A name that is no mode leaves the filter unchanged: "dictation" sets it, while "all" does
    // nothing unless CaptureMode has such a case.
    if (const auto mode = json::caseNamed<CaptureMode>(value.toString()))
        setHistoryModeFilter(*mode);
}

QVariantMap AppSession::qmlApplicationDictationCounts() const
{
    // The hash is copied into a QVariantMap because QML reads that as a plain object, with the
    // hash keys as property names. Each read copies all the counts, so a view should not ask once
    // per row.
    QVariantMap counts;
    for (auto it = m_applicationDictationCounts.cbegin(); it != m_applicationDictationCounts.cend(); ++it)
        counts.insert(it.key(), it.value());
    return counts;
}

QVariant AppSession::qmlDictionarySuggestionScan() const
{
    return optionalGadget<DictionarySuggestionScanProgressGadget>(m_dictionarySuggestionScan);
}

LanguageResourceStatusGadget AppSession::qmlSpeechResourceStatus() const
{
    return LanguageResourceStatusGadget::from(m_speechResourceStatus);
}

LocalModelStatusGadget AppSession::qmlModelStatus() const
{
    return LocalModelStatusGadget::from(m_modelStatus);
}

QVariant AppSession::qmlLocalAIReadiness() const
{
    return optionalGadget<LocalAIReadinessGadget>(m_localAIReadiness);
}

QVariant AppSession::qmlPendingModelCaptureMode() const
{
    // Does by hand what optionalCaseName() does: the case name, or null when no capture waits for
    // the model.
    return m_pendingModelCaptureMode ? QVariant(json::caseName(*m_pendingModelCaptureMode)) : qmlNull();
}

QVariant AppSession::qmlOnboardingMicrophoneTestError() const
{
    return qmlOptionalText(m_onboardingMicrophoneTestError);
}

QVariant AppSession::qmlVisualFixturePresentation() const
{
    return qmlOptionalText(m_visualFixturePresentation);
}

QString AppSession::qmlHudVisualState() const
{
    // The state comes from hudVisualState() at each read and not from a member of its own, so
    // there is no setter for it.
    return json::caseName(hudVisualState());
}

QVariant AppSession::qmlTranslationLanguagePairText() const
{
    return qmlOptionalText(translationLanguagePairText());
}

QVariant AppSession::qmlActiveModeShortcutDisplayName() const
{
    return qmlOptionalText(activeModeShortcutDisplayName());
}

QVariantList AppSession::qmlRecentlyLearnedEntries() const
{
    QVariantList rows;
    for (const DictionaryEntry& entry : recentlyLearnedEntries())
        rows.append(sessionListRow(dictionaryEntryRoles(), entry));
    return rows;
}

void AppSession::selectMicrophoneFromView(const QVariant& uid)
{
    // Null and undefined from the view both become nullopt; any other value is passed on as text,
    // without checking that such a device exists.
    selectMicrophone(uid.isNull() || !uid.isValid() ? std::nullopt : std::optional<QString>(uid.toString()));
}

}  // namespace sovri
