// Values derived from the session's state on each read, the microphone choice, the hand-over of
// the preferences to the save path, the input pre-warm and the HUD panel.
#include "app/session/AppSession.h"

#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "linux/panels/FloatingPanelController.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>

namespace sovri {

namespace {

// Turns the session's stored members into what the interface shows, computing each value anew on
// read with no cache. The table in connectDerivedNotifications ties each derived signal to the
// signals of its inputs, so a new input to a getter must be added there or its readers go stale.
// The getters build on one another: hudVisualState decides what updateHUD does,
// isCaptureInProgress holds back the microphone pre-warm, and isLocalModelReady feeds both AI
// availability and its summary. Preference edits flow the other way, from a change in memory to a
// save against the queue's newest copy.
Q_LOGGING_CATEGORY(hudLog, "app.sovri.mac.hud")

bool isProcessingPhase(CapturePhase phase)
{
    // Listening is left out, so a caller that means the whole span of a capture tests it
    // separately, as isCaptureInProgress does.
    return phase == CapturePhase::transcribing || phase == CapturePhase::enhancing || phase == CapturePhase::inserting;
}

HotkeyAction plainAction(CaptureMode mode)
{
    // There is no default label: dictation breaks out to the final return, which also covers a
    // value outside the enum.
    switch (mode) {
    case CaptureMode::translation:
        return HotkeyAction::translate;
    case CaptureMode::ask:
        return HotkeyAction::ask;
    case CaptureMode::dictation:
        break;
    }
    return HotkeyAction::dictate;
}

// min(progress, 1) × 100 to the nearest integer, halves away from zero; 0 below 0 or for NaN.
qint64 downloadPercentage(double progress)
{
    // NaN needs its own test because every ordered comparison with it is false, so `progress < 0`
    // would let it through to llround, whose result for NaN is unspecified.
    if (std::isnan(progress) || progress < 0)
        return 0;
    // Capping before the multiplication keeps huge or infinite input at 100. For example, 0.125
    // gives 12.5 and so 13, and 1.7 gives 100.
    return std::llround(std::min(progress, 1.0) * 100);
}

// Each derived value and the stored values it reads.
template<typename Signal> void notifyOn(AppSession* session, void (AppSession::*derived)(),
                                        std::initializer_list<Signal> inputs)
{
    // Connects signal to signal, so the derived signal is emitted whenever an input's is, whether
    // or not the derived value really changed. Two inputs changing in one step emit it twice.
    for (Signal input : inputs)
        QObject::connect(session, input, session, derived);
}

}  // namespace

// Meant to run once per session: the connections are not unique, so a second call would double
// every derived notification.
void AppSession::connectDerivedNotifications()
{
    using S = void (AppSession::*)();
    notifyOn<S>(this, &AppSession::hudVisualStateChanged,
                {&AppSession::phaseChanged, &AppSession::isStartingCaptureChanged,
                 &AppSession::hudDeliveryFeedbackChanged, &AppSession::recoveryPresentationChanged,
                 &AppSession::dictionaryLearningToastChanged});
    notifyOn<S>(this, &AppSession::isCaptureInProgressChanged,
                {&AppSession::isStartingCaptureChanged, &AppSession::activeSessionChanged, &AppSession::phaseChanged});
    notifyOn<S>(this, &AppSession::canCancelCaptureChanged,
                {&AppSession::phaseChanged, &AppSession::committedTextDeliverySessionIDChanged,
                 &AppSession::activeSessionChanged});
    notifyOn<S>(this, &AppSession::activeCaptureUsesIntelligenceChanged, {&AppSession::activeSessionChanged});
    notifyOn<S>(this, &AppSession::translationLanguagePairTextChanged,
                {&AppSession::activeModeChanged, &AppSession::activeSessionChanged, &AppSession::preferencesChanged});
    notifyOn<S>(this, &AppSession::showsHandsFreeStopHintChanged,
                {&AppSession::isHandsFreeCaptureChanged, &AppSession::isQuickDictateCaptureChanged,
                 &AppSession::phaseChanged, &AppSession::preferencesChanged});
    notifyOn<S>(this, &AppSession::activeModeShortcutDisplayNameChanged,
                {&AppSession::activeModeChanged, &AppSession::preferencesChanged});
    notifyOn<S>(this, &AppSession::isLocalModelReadyChanged, {&AppSession::modelStatusChanged});
    notifyOn<S>(this, &AppSession::isAIProcessingAvailableChanged,
                {&AppSession::preferencesChanged, &AppSession::modelStatusChanged});
    notifyOn<S>(this, &AppSession::intelligenceSummaryChanged,
                {&AppSession::preferencesChanged, &AppSession::modelStatusChanged});
    notifyOn<S>(this, &AppSession::recentlyLearnedEntriesChanged, {&AppSession::dictionaryEntriesChanged});
    notifyOn<S>(this, &AppSession::currentMicrophoneNameChanged,
                {&AppSession::preferencesChanged, &AppSession::audioInputDevicesChanged});
    notifyOn<S>(this, &AppSession::hasSavedAPIKeyChanged, {&AppSession::preferencesChanged});
}

CaptureHUDVisualState AppSession::hudVisualState() const
{
    // The order of these tests is the order of precedence. Starting comes first because m_phase
    // may still hold the outcome of the previous capture, which would otherwise show instead of
    // arming.
    if (m_isStartingCapture)
        return CaptureHUDVisualState::arming;
    if (m_phase == CapturePhase::listening)
        return CaptureHUDVisualState::listening;
    if (isProcessingPhase(m_phase)) {
        // Feedback that arrives while the phase is still a processing one ends the processing
        // display early: a raw fallback shows its own state, and other feedback hides the HUD
        // before the phase moves on.
        if (!m_hudDeliveryFeedback)
            return CaptureHUDVisualState::processing;
        return *m_hudDeliveryFeedback == HUDDeliveryFeedback::deliveredRawFallback
                   ? CaptureHUDVisualState::deliveredRawFallback
                   : CaptureHUDVisualState::idleHidden;
    }
    // idle, success, failed, cancelled: feedback `delivered` has no effect here.
    if (m_hudDeliveryFeedback == HUDDeliveryFeedback::deliveredRawFallback)
        return CaptureHUDVisualState::deliveredRawFallback;
    // Recovery and then the learned-word toast outrank a failure. With phase failed and a toast
    // set, the toast shows, and the error appears only once the toast is gone.
    if (m_recoveryPresentation)
        return CaptureHUDVisualState::recovery;
    if (m_dictionaryLearningToast)
        return CaptureHUDVisualState::dictionaryLearned;
    if (m_phase == CapturePhase::failed)
        return CaptureHUDVisualState::error;
    return CaptureHUDVisualState::idleHidden;
}

bool AppSession::isCaptureInProgress() const
{
    // Any one condition is enough, so an active session counts as a capture in progress even while
    // the phase is idle.
    return m_isStartingCapture || m_activeSession || m_phase == CapturePhase::listening || isProcessingPhase(m_phase);
}

bool AppSession::canCancelCapture() const
{
    switch (m_phase) {
    case CapturePhase::listening:
    case CapturePhase::transcribing:
    case CapturePhase::enhancing:
        return true;
    case CapturePhase::inserting: {
        // Once the delivery of the active capture has committed it can no longer be cancelled.
        const std::optional<QUuid> activeID =
            m_activeSession ? std::optional<QUuid>(m_activeSession->id()) : std::nullopt;
        // Compares two optionals. With active session A and nothing committed they differ, so
        // cancelling is allowed; with A committed they are equal and it is refused. With no active
        // session and nothing committed both are empty, hence equal, and it is refused too.
        return m_committedTextDeliverySessionID != activeID;
    }
    case CapturePhase::idle:
    case CapturePhase::success:
    case CapturePhase::failed:
    case CapturePhase::cancelled:
        break;
    }
    return false;
}

bool AppSession::activeCaptureUsesIntelligence() const
{
    if (!m_activeSession)
        return false;
    // Translation always counts and ask never does, whatever intelligence mode is set. Only
    // dictation looks at the mode, and it asks the active session for it, not m_preferences.
    switch (m_activeSession->mode()) {
    case CaptureMode::translation:
        return true;
    case CaptureMode::ask:
        return false;
    case CaptureMode::dictation:
        break;
    }
    return m_activeSession->intelligenceMode() != IntelligenceMode::raw;
}

std::optional<QString> AppSession::translationLanguagePairText() const
{
    if (m_activeMode != CaptureMode::translation)
        return std::nullopt;
    QString target;
    // The running capture's own target wins over the first preferred language. The emptiness test
    // must precede first(), which is not valid on an empty list.
    if (m_activeSession && m_activeSession->targetLanguage())
        target = *m_activeSession->targetLanguage();
    else if (!m_preferences.translationLanguageIdentifiers().isEmpty())
        target = m_preferences.translationLanguageIdentifiers().first();
    else
        return std::nullopt;
    return languageBadge(m_preferences.recognitionLocaleIdentifier) + QStringLiteral(" → ") + languageBadge(target);
}

bool AppSession::showsHandsFreeStopHint() const
{
    // The hint shows for use counts 0 to 19 and stops at 20.
    return m_isHandsFreeCapture && !m_isQuickDictateCapture && m_phase == CapturePhase::listening
        && m_preferences.handsFreeStopHintUseCount < 20;
}

std::optional<QString> AppSession::activeModeShortcutDisplayName() const
{
    const HotkeyAction action = plainAction(m_activeMode);
    // When several shortcuts share the action, the first in list order is the one named.
    for (const HotkeyDefinition& definition : m_preferences.hotkeys) {
        if (definition.action == action)
            return definition.displayName;
    }
    return std::nullopt;
}

bool AppSession::isLocalModelReady() const
{
    // A loaded model counts whatever its progress says, while `ready` also needs full progress:
    // 0.99 is still not ready.
    switch (m_modelStatus.state) {
    case LocalModelState::loaded:
        return true;
    case LocalModelState::ready:
        return m_modelStatus.progress >= 1.0;
    default:
        return false;
    }
}

bool AppSession::isAIProcessingAvailable() const
{
    // The remote case depends on the provider settings alone, so the state of the local model
    // matters only in local mode.
    switch (m_preferences.intelligenceMode()) {
    case IntelligenceMode::raw:
        return false;
    case IntelligenceMode::remote:
        return m_preferences.remoteProvider.isReadyForUse();
    case IntelligenceMode::local:
        break;
    }
    return isLocalModelReady();
}

IntelligenceSummary AppSession::intelligenceSummary() const
{
    // The closing flag is true for raw dictation as well, since that mode has nothing left to set
    // up.
    switch (m_preferences.intelligenceMode()) {
    case IntelligenceMode::raw:
        return {localizedText(key(QT_TRANSLATE_NOOP("Localizable", "原始听写"))),
                localizedText(key(QT_TRANSLATE_NOOP("Localizable", "不使用 AI"))), true};
    case IntelligenceMode::remote: {
        const QString name = displayName(m_preferences.remoteProvider.provider);
        if (m_preferences.remoteProvider.isReadyForUse())
            return {name, localizedText(key(QT_TRANSLATE_NOOP("Localizable", "AI 润色已开启"))), true};
        return {name, localizedText(key(QT_TRANSLATE_NOOP("Localizable", "未配置 API"))), false};
    }
    case IntelligenceMode::local:
        break;
    }
    const QString title = localizedText(key(QT_TRANSLATE_NOOP("Localizable", "本地 AI")));
    if (isLocalModelReady())
        return {title, localizedText(key(QT_TRANSLATE_NOOP("Localizable", "AI 润色已开启"))), true};
    QString detail;
    switch (m_modelStatus.state) {
    case LocalModelState::downloading: {
        // One locale serves both the text and the number, so they cannot disagree. Progress 0.125
        // fills %1 with 13, and the second percent sign stays as literal text.
        const QLocale locale = appLocale();
        detail = localizedString(key(QT_TRANSLATE_NOOP("Localizable", "下载中 %1%")), locale)
                     .arg(locale.toString(downloadPercentage(m_modelStatus.progress)));
        break;
    }
    case LocalModelState::paused:
        detail = localizedText(key(QT_TRANSLATE_NOOP("Localizable", "下载已暂停")));
        break;
    case LocalModelState::loading:
        detail = localizedText(key(QT_TRANSLATE_NOOP("Localizable", "正在加载")));
        break;
    case LocalModelState::failed:
        detail = localizedText(key(QT_TRANSLATE_NOOP("Localizable", "需要重试")));
        break;
    default:
        detail = localizedText(key(QT_TRANSLATE_NOOP("Localizable", "未下载")));
        break;
    }
    return {title, detail, false};
}

QList<DictionaryEntry> AppSession::recentlyLearnedEntries() const
{
    // 604800 seconds is 7 × 24 × 3600, a window of seven days. An entry created exactly at the
    // cutoff is kept, and older ones drop out at the next read.
    const QDateTime cutoff = m_clock->now().addSecs(-604800);
    QList<DictionaryEntry> entries;
    for (const DictionaryEntry& entry : m_dictionaryEntries->values()) {
        if (entry.source == DictionaryEntrySource::learned && entry.createdAt >= cutoff)
            entries.append(entry);
    }
    // Sorts the filtered copy, leaving the stored entries in their own order.
    sortNewestFirst(entries);
    return entries;
}

QString AppSession::currentMicrophoneName() const
{
    const QList<AudioInputDevice>& devices = m_audioInputDevices->values();
    // A chosen device that is not in the list falls through to the default device's name. The
    // preference is left alone, so the choice is named again once the device returns.
    if (const auto& uid = m_preferences.microphoneDeviceUID) {
        for (const AudioInputDevice& device : devices) {
            if (device.uid() == *uid)
                return device.name();
        }
    }
    for (const AudioInputDevice& device : devices) {
        if (device.isDefault())
            return device.name();
    }
    return localizedText(key(QT_TRANSLATE_NOOP("Localizable", "系统麦克风")));
}

QLocale AppSession::appLocale() const
{
    return resolvedAppLocale(m_preferences.appLanguage, m_environment);
}

QString AppSession::localizedText(const QString& text) const
{
    return localizedString(text, appLocale());
}

void AppSession::selectMicrophone(std::optional<QString> uid)
{
    // Choosing the current device again, or none when none is set, costs neither a save nor a
    // pre-warm.
    if (m_preferences.microphoneDeviceUID == uid)
        return;
    // `uid` is moved from here and must not be read afterwards. The pre-warm takes the device from
    // m_preferences, so it has to follow this change.
    modifyPreferences([&](UserPreferences& preferences) { preferences.microphoneDeviceUID = std::move(uid); });
    savePreferences();
    prewarmSelectedMicrophone();
}

const UserPreferences& AppSession::preferenceSaveBaseline() const
{
    return m_preferenceSaveQueue.newest();
}

void AppSession::savePreferences()
{
    // Copied because preferenceSaveBaseline returns a reference into the save queue; the copy
    // stays fixed even if the queue's newest entry changes during the call below.
    const UserPreferences baseline = preferenceSaveBaseline();
    applyPreferenceChange(baseline, m_preferences);
}

namespace {

// Nobody waits for a pre-warm and its outcome is ignored; it holds the service, not the session.
QCoro::Task<> prewarmAudioInput(std::shared_ptr<SpeechTranscribing> speech, std::optional<QString> uid)
{
    // Both parameters are taken by value so that they live in the coroutine's frame: the caller
    // drops the task and returns while this may still be suspended.
    try {
        co_await speech->prewarmAudioInput(std::move(uid));
    } catch (...) {
    }
}

}  // namespace

void AppSession::prewarmSelectedMicrophone()
{
    // A microphone chosen during a capture, processing included, is stored but not warmed by this
    // call.
    if (!m_microphonePermission || isCaptureInProgress())
        return;
    prewarmAudioInput(m_dependencies.speech, m_preferences.microphoneDeviceUID);
}

void AppSession::updateHUD()
{
    if (!m_presentsFloatingPanels)
        return;
    const CaptureHUDVisualState state = hudVisualState();
    if (state == CaptureHUDVisualState::idleHidden) {
        // Cleared at every hide, so a later showing does not inherit the anchor of this one.
        m_hudController->setAnchorScreenPoint(std::nullopt);
        m_hudController->hide(false);
        return;
    }
    // The content is built at the first visible state and reused from then on; hiding does not
    // destroy it.
    if (!m_hudContent) {
        // The engine handed to the session is preferred. A private one is made only when there is
        // none, and is kept for later attempts.
        QQmlEngine* engine = m_qmlEngine ? m_qmlEngine.data() : nullptr;
        if (!engine) {
            if (!m_ownQmlEngine) {
                m_ownQmlEngine = new QQmlEngine;
                // The views' modules lie in the resources.
                m_ownQmlEngine->addImportPath(QStringLiteral("qrc:/"));
            }
            engine = m_ownQmlEngine;
        }
        QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Sovri/qml/hud/CaptureHUD.qml")));
        // A component that failed to load has no required properties to look at: asking crashes.
        QObject* made = !component.isReady() ? nullptr : component.createWithInitialProperties(
            {{QStringLiteral("session"), QVariant::fromValue<QObject*>(this)}});
        // The cast yields null both for a failed load and for a root object that is not an item.
        // Since m_hudContent then stays null, the next update tries again; the stray object is
        // deleted here because nothing else holds it.
        m_hudContent = qobject_cast<QQuickItem*>(made);
        if (!m_hudContent) {
            delete made;
            qCWarning(hudLog) << "the HUD content could not be made:" << component.errorString();
            return;
        }
        // Keeps the QML engine's garbage collector from deleting an item that m_hudContent still
        // points to.
        QQmlEngine::setObjectOwnership(m_hudContent, QQmlEngine::CppOwnership);
    }
    // Arming and the raw-fallback notice are display only. Listening, processing, recovery, the
    // learned-word toast and errors accept input; idleHidden has already returned above.
    const bool allowsInteraction = state != CaptureHUDVisualState::arming
                                && state != CaptureHUDVisualState::deliveredRawFallback;
    m_hudController->show(m_hudContent, QSizeF(560, 120), QSizeF(480, 40), 18, allowsInteraction, false);
}

}  // namespace sovri
