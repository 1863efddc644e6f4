// The guide's flow: the step machine, its saved step, the watchers, and the privacy and shortcut
// steps. The practice steps' operations are in OnboardingControllerPractice.cpp.
#include "app/onboarding/OnboardingController.h"

#include "app/dependencies/FixtureEnvironment.h"
#include "app/localization/LocalizedStrings.h"
#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/shortcuts/ShortcutRecorderController.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "core/text/UnicodeText.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace sovri {

namespace {

// When several dictation shortcuts are stored, the first in list order is the one the guide shows
// and replaces.
std::optional<HotkeyDefinition> firstDictateShortcut(const UserPreferences& preferences)
{
    const auto found = std::find_if(preferences.hotkeys.cbegin(), preferences.hotkeys.cend(),
                                    [](const HotkeyDefinition& d) { return d.action == HotkeyAction::dictate; });
    if (found == preferences.hotkeys.cend())
        return std::nullopt;
    return *found;
}

// `format`'s placeholders (%lld, or %1 and %2 of a translation) filled in one pass.
QString fillCounts(const QString& format, const QLocale& locale, qint64 first, qint64 second)
{
    // With 3 and 8, both "第 %lld 步，共 %lld 步" and a translation such as "Step %1 of %2" get "3" and
    // "8", written in the locale's digits. Inserted values are not scanned again.
    const QString values[2] = {locale.toString(first), locale.toString(second)};
    QString out;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        // After two values have been filled in, any further percent sign is copied as plain text.
        // This also keeps `next` within the array of two.
        if (format.at(i) == u'%' && next < 2) {
            if (format.mid(i, 4) == QLatin1String("%lld")) {
                out += values[next++];
                // Skips "lld"; the loop's own increment steps over the percent sign, four
                // characters in all.
                i += 3;
                continue;
            }
            // A numbered placeholder picks its value by its digit, so a translation may put %2
            // before %1. Here `next` only counts how many were filled.
            if (i + 1 < format.size() && (format.at(i + 1) == u'1' || format.at(i + 1) == u'2')) {
                out += values[format.at(i + 1) == u'1' ? 0 : 1];
                ++next;
                ++i;
                continue;
            }
        }
        out += format.at(i);
    }
    return out;
}

}  // namespace

// The marked texts start as their Chinese keys; no translation is looked up here.
OnboardingController::OnboardingController(QObject* parent)
    : QObject(parent),
      m_dictationText(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "把光标放在这里，按快捷键开始说话。"))),
      m_dictionaryPracticeText(QStringLiteral("我正在使用沐禾完成语音写作。")),
      m_toneInstruction(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "简洁、自然，适合团队沟通")))
{
    // Without a GUI application object there is no state to follow, and the connection is left
    // out. With `this` as context, Qt removes it when the controller is destroyed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            emit scenePhaseChanged();
            scenePhaseDidChange(state);
        });
    // Connected to the signal and not called from the setter, so the handler runs whenever the
    // change is announced.
    connect(this, &OnboardingController::dictionaryPracticeTextChanged, this,
            &OnboardingController::dictionaryPracticeTextDidChange);
}

OnboardingController::~OnboardingController()
{
    // A view destroyed without its tear-down still leaves the session in order.
    tearDown();
}

// ---- Session

QObject* OnboardingController::sessionObject() const { return m_session; }

void OnboardingController::setSessionObject(QObject* session) { setSession(qobject_cast<AppSession*>(session)); }

// Swaps the session and its connections, then has all bindings read again. No step task starts
// here: restoreSavedStep or the next change of step does that.
void OnboardingController::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    // Only the connections recorded in connectSession are cut; others made between the same two
    // objects stay.
    for (const QMetaObject::Connection& connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    m_session = session;
    connectSession();
    emit sessionChanged();
    emit derivedChanged();
}

void OnboardingController::connectSession()
{
    if (!m_session)
        return;
    AppSession* s = m_session;
    // The last known values are taken before connecting, so the first signal is compared with the
    // session as it was found and not with leftovers from an earlier one.
    m_lastPhase = s->phase();
    m_lastRetention = json::caseName(s->preferences().historyRetention);
    m_lastSaveAudio = s->preferences().saveAudio;
    const auto derived = [this] { emit derivedChanged(); };
    // These changes need no handling of their own; they only alter what canAdvance, the hint and
    // the other derived values return.
    for (auto signal : {&AppSession::microphonePermissionChanged, &AppSession::accessibilityPermissionChanged,
                        &AppSession::speechResourceStatusChanged, &AppSession::onboardingMicrophoneTestPassedChanged,
                        &AppSession::dictionaryEntriesChanged, &AppSession::isLocalModelReadyChanged,
                        &AppSession::isAIProcessingAvailableChanged, &AppSession::audioInputDevicesChanged,
                        &AppSession::isOnboardingMicrophoneTestRunningChanged,
                        &AppSession::availableApplicationsChanged})
        m_sessionConnections.append(connect(s, signal, this, derived));
    m_sessionConnections.append(connect(s, &AppSession::preferencesChanged, this, [this] {
        // Handled before derivedChanged, so that a privacy confirmation withdrawn here already
        // counts when bindings ask canAdvance again.
        preferencesDidChange();
        emit derivedChanged();
    }));
    m_sessionConnections.append(connect(s, &AppSession::phaseChanged, this, [this] {
        if (m_session) {
            const CapturePhase from = m_lastPhase;
            // The new phase is stored before the handler runs, so a further phase change caused by
            // the handler is compared with the right predecessor.
            m_lastPhase = m_session->phase();
            capturePhaseDidChange(from, m_lastPhase);
        }
        emit derivedChanged();
    }));
}

// ---- Environment

void OnboardingController::setReduceMotion(bool value)
{
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    emit reduceMotionChanged();
}

// The progress text is formatted in this locale, so the derived values are announced as well.
void OnboardingController::setLocale(const QString& value)
{
    if (m_locale == value)
        return;
    m_locale = value;
    emit localeChanged();
    emit derivedChanged();
}

// Qt's hidden and suspended states count as "inactive" too; only an active application gives
// "active".
QString OnboardingController::scenePhase() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive ? QStringLiteral("active")
                                                                          : QStringLiteral("inactive");
}

// The page's title item, to which focusHeading sends its accessibility event.
void OnboardingController::setHeadingItem(QQuickItem* item)
{
    if (m_headingItem == item)
        return;
    m_headingItem = item;
    emit headingItemChanged();
}

void OnboardingController::setEditorFocused(bool value) { assign(m_editorFocused, value, &OnboardingController::editorFocusedChanged); }

// ---- State

QString OnboardingController::stepName() const { return json::caseName(m_step); }

QVariantMap OnboardingController::stepIcon() const
{
    const OnboardingIcon icon = onboarding::icon(m_step);
    return {{QStringLiteral("kind"), icon.kind == OnboardingIcon::Kind::glyph ? QStringLiteral("glyph") : QStringLiteral("system")},
            {QStringLiteral("name"), icon.name}};
}

void OnboardingController::setPrivacyConfirmed(bool value)
{
    assign(m_privacyConfirmed, value, &OnboardingController::privacyConfirmedChanged);
}

void OnboardingController::setDictateShortcutDraft(std::optional<ShortcutBindingDraft> value)
{
    assign(m_dictateShortcutDraft, std::move(value), &OnboardingController::dictateShortcutDraftChanged);
}

// QML sees the draft as a plain value. The recorder controller converts in both directions, so the
// recorder and the guide share one format.
QVariant OnboardingController::qmlDictateShortcutDraft() const
{
    return ShortcutRecorderController::toVariant(m_dictateShortcutDraft);
}

void OnboardingController::setQmlDictateShortcutDraft(const QVariant& value)
{
    setDictateShortcutDraft(ShortcutRecorderController::fromVariant(value));
}

void OnboardingController::setDictateShortcutActivation(ShortcutActivation value)
{
    assign(m_dictateShortcutActivation, value, &OnboardingController::dictateShortcutActivationChanged);
}

QString OnboardingController::qmlDictateShortcutActivation() const
{
    return json::caseName(resolved(m_dictateShortcutActivation));
}

// A name that matches no activation is ignored and the current one stays.
void OnboardingController::setQmlDictateShortcutActivation(const QString& value)
{
    if (const std::optional<ShortcutActivation> activation = json::caseNamed<ShortcutActivation>(value))
        setDictateShortcutActivation(resolved(*activation));
}

// Set from the result of the shortcut step's task and cleared on leaving the step; canAdvance
// needs it in addition to a recorded key.
void OnboardingController::setShortcutConfigurationPrepared(bool value)
{
    assign(m_shortcutConfigurationPrepared, value, &OnboardingController::shortcutConfigurationPreparedChanged);
}

void OnboardingController::setShortcutSaveError(QString value)
{
    assign(m_shortcutSaveError, std::move(value), &OnboardingController::shortcutSaveErrorChanged);
}

// While this is set the primary button is off, and on the shortcut step its title says that saving
// is under way.
void OnboardingController::setShortcutSaving(bool value)
{
    assign(m_isShortcutSaving, value, &OnboardingController::isShortcutSavingChanged);
}

void OnboardingController::setHasCompletedDictation(bool value)
{
    assign(m_hasCompletedDictation, value, &OnboardingController::hasCompletedDictationChanged);
}

void OnboardingController::setDictationText(const QString& value)
{
    assign(m_dictationText, value, &OnboardingController::dictationTextChanged);
}

void OnboardingController::setHasCopiedRecoveryText(bool value)
{
    assign(m_hasCopiedRecoveryText, value, &OnboardingController::hasCopiedRecoveryTextChanged);
}

void OnboardingController::setDictionaryPracticeText(const QString& value)
{
    assign(m_dictionaryPracticeText, value, &OnboardingController::dictionaryPracticeTextChanged);
}

void OnboardingController::setDictionaryPracticeLearned(bool value)
{
    assign(m_dictionaryPracticeLearned, value, &OnboardingController::dictionaryPracticeLearnedChanged);
}

// Stores the handle and signals only a real change: a task appearing, going away or being replaced
// by a different one. It does not cancel the task it replaces; cancelDictionaryLearningTask is the
// way to stop one.
void OnboardingController::setDictionaryLearningTask(std::optional<SessionTask> task)
{
    const bool had = m_dictionaryLearningTask.has_value();
    // Worked out before the move below, which leaves `task` unusable for the comparison.
    const bool changed = had != task.has_value() || (had && !(*m_dictionaryLearningTask == *task));
    m_dictionaryLearningTask = std::move(task);
    if (changed) {
        emit dictionaryLearningTaskChanged();
        emit derivedChanged();
    }
}

// Harmless with no task running: nothing is cancelled, and the setter finds no change and sends no
// signal.
void OnboardingController::cancelDictionaryLearningTask()
{
    if (m_dictionaryLearningTask)
        m_dictionaryLearningTask->cancel();
    setDictionaryLearningTask(std::nullopt);
}

void OnboardingController::setDictionaryLearningMessage(std::optional<QString> value)
{
    assign(m_dictionaryLearningMessage, std::move(value), &OnboardingController::dictionaryLearningMessageChanged);
}

QVariant OnboardingController::qmlDictionaryLearningMessage() const
{
    return m_dictionaryLearningMessage ? QVariant(*m_dictionaryLearningMessage) : QVariant();
}

// Undefined or null from QML clears the message.
void OnboardingController::setQmlDictionaryLearningMessage(const QVariant& value)
{
    setDictionaryLearningMessage(value.isValid() && !value.isNull() ? std::optional(value.toString()) : std::nullopt);
}

void OnboardingController::setToneApplication(std::optional<ApplicationDescriptor> value)
{
    assign(m_toneApplication, std::move(value), &OnboardingController::toneApplicationChanged);
}

QVariant OnboardingController::qmlToneApplication() const
{
    if (!m_toneApplication)
        return {};
    return QVariantMap{{QStringLiteral("bundleIdentifier"), m_toneApplication->bundleIdentifier},
                       {QStringLiteral("name"), m_toneApplication->name}};
}

// QML passes a map holding the identifier and the name. A map without an identifier, or a value
// that is no map, clears the choice.
void OnboardingController::setQmlToneApplication(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    const QString identifier = map.value(QStringLiteral("bundleIdentifier")).toString();
    if (identifier.isEmpty()) {
        setToneApplication(std::nullopt);
        return;
    }
    // The session's own record when it lists the application (its icon and place come with it).
    if (m_session)
        for (const ApplicationDescriptor& application : m_session->availableApplications())
            if (application.bundleIdentifier == identifier) {
                setToneApplication(application);
                return;
            }
    // An application the session does not list is still accepted, with just the identifier and the
    // name from the map.
    ApplicationDescriptor application;
    application.bundleIdentifier = identifier;
    application.name = map.value(QStringLiteral("name")).toString();
    setToneApplication(std::move(application));
}

void OnboardingController::setToneInstruction(const QString& value)
{
    assign(m_toneInstruction, value, &OnboardingController::toneInstructionChanged);
}

void OnboardingController::setTonePreview(const QString& value)
{
    assign(m_tonePreview, value, &OnboardingController::tonePreviewChanged);
}

void OnboardingController::setTonePreviewing(bool value)
{
    assign(m_isTonePreviewing, value, &OnboardingController::isTonePreviewingChanged);
}

// ---- Derived values

bool OnboardingController::canAdvance() const
{
    // Without a session no step can be passed, not even the AI step, which otherwise sets no
    // condition.
    if (!m_session)
        return false;
    const AppSession& s = *m_session;
    switch (m_step) {
    case OnboardingStep::privacy: return m_privacyConfirmed;
    case OnboardingStep::speech:
        // All four are needed together: both permissions, the speech resources in the ready state,
        // and a passed microphone test.
        return s.microphonePermission() && s.accessibilityPermission()
            && s.speechResourceStatus().state == LanguageResourceState::ready && s.onboardingMicrophoneTestPassed();
    // The AI step never blocks, so the guide can go on without a provider or a local model.
    case OnboardingStep::ai: return true;
    case OnboardingStep::shortcut: return m_dictateShortcutDraft.has_value() && m_shortcutConfigurationPrepared;
    case OnboardingStep::dictation: return m_hasCompletedDictation;
    case OnboardingStep::recovery: return m_hasCopiedRecoveryText;
    case OnboardingStep::dictionary: return isDictionaryPracticeComplete();
    case OnboardingStep::tone:
        // An instruction of spaces alone counts as empty. The preview must have produced text, so
        // the tone has been tried before it is saved.
        return m_toneApplication.has_value() && !UnicodeText::trimmed(m_toneInstruction).isEmpty()
            && !m_tonePreview.isEmpty();
    }
    return false;
}

// Says what the current step still lacks, as a Chinese key that is not yet translated. Its cases
// follow canAdvance: a new condition there needs a hint that covers it here.
std::optional<QString> OnboardingController::blockingHint() const
{
    if (canAdvance())
        return std::nullopt;
    switch (m_step) {
    case OnboardingStep::privacy: return key(QT_TRANSLATE_NOOP("Localizable", "请确认数据保存设置"));
    case OnboardingStep::speech: return key(QT_TRANSLATE_NOOP("Localizable", "请完成权限、语音资源和麦克风测试"));
    case OnboardingStep::ai: return std::nullopt;
    case OnboardingStep::shortcut: return key(QT_TRANSLATE_NOOP("Localizable", "请录制一个听写快捷键"));
    case OnboardingStep::dictation: return key(QT_TRANSLATE_NOOP("Localizable", "请完成一次真实听写"));
    case OnboardingStep::recovery: return key(QT_TRANSLATE_NOOP("Localizable", "请点击再次复制"));
    case OnboardingStep::dictionary: return key(QT_TRANSLATE_NOOP("Localizable", "请完成一次 AI 自动词典学习"));
    case OnboardingStep::tone: return key(QT_TRANSLATE_NOOP("Localizable", "请选择应用并运行 AI 预览"));
    }
    return std::nullopt;
}

// No hint becomes an invalid QVariant, which QML sees as undefined and can tell apart from an
// empty text.
QVariant OnboardingController::qmlBlockingHint() const
{
    const std::optional<QString> hint = blockingHint();
    return hint ? QVariant(*hint) : QVariant();
}

QString OnboardingController::primaryButtonTitle() const
{
    // With no usable AI the guide ends at the recovery step. advance makes the same test, so the
    // title and the action must be changed together.
    if (m_step == OnboardingStep::recovery && !isAIUsable())
        return key(QT_TRANSLATE_NOOP("Localizable", "完成设置"));
    if (m_step == OnboardingStep::tone)
        return key(QT_TRANSLATE_NOOP("Localizable", "保存并开始使用"));
    if (m_step == OnboardingStep::shortcut && m_isShortcutSaving)
        return key(QT_TRANSLATE_NOOP("Localizable", "正在保存…"));
    return key(QT_TRANSLATE_NOOP("Localizable", "继续"));
}

// Adds to the step's own condition that neither a shortcut save nor a tone preview is running.
// advance checks this as well, so it holds for every caller.
bool OnboardingController::isPrimaryEnabled() const { return canAdvance() && !m_isShortcutSaving && !m_isTonePreviewing; }

bool OnboardingController::isAIUsable() const { return m_session && m_session->isAIProcessingAvailable(); }

QString OnboardingController::progressText() const
{
    // The locale set on the guide comes first, then the session's, then the application's default
    // QLocale.
    const QLocale locale = !m_locale.isEmpty() ? QLocale(m_locale) : m_session ? m_session->appLocale() : QLocale();
    const QString format = localizedString(QStringLiteral(QT_TRANSLATE_NOOP("Localizable", "第 %lld 步，共 %lld 步")), locale);
    // The number shown is one above the step's value: a stepValue() of 2 is shown as 3.
    return fillCounts(format, locale, stepValue() + 1, onboarding::stepCount);
}

bool OnboardingController::isFixtureMode() const
{
    return m_session && FixtureEnvironment::isFixtureMode(m_session->environment());
}

// The name to show for the dictation key, from the nearest source: the draft being edited, then
// the stored shortcut, then the default one.
QString OnboardingController::dictateShortcutDisplayName() const
{
    if (m_dictateShortcutDraft)
        return m_dictateShortcutDraft->displayName;
    if (m_session)
        if (const std::optional<HotkeyDefinition> stored = firstDictateShortcut(m_session->preferences()))
            return stored->displayName;
    // The key a new user dictates with.
    for (const HotkeyDefinition& definition : defaultHotkeys())
        if (definition.action == HotkeyAction::dictate)
            return definition.displayName;
    return QString();
}

// ---- The flow

void OnboardingController::advance()
{
    // After tear-down a late press must not move the guide or complete it.
    if (!m_session || m_isTornDown)
        return;
    // The button and the Return key are off meanwhile; a call from elsewhere obeys the same rule.
    if (!isPrimaryEnabled())
        return;
    if (m_step == OnboardingStep::shortcut) {
        // Saving is asynchronous, so the step does not change here. runShortcutSave moves on once
        // the session confirms the shortcut; on a refusal the guide stays where it is.
        saveDictateShortcut();
        return;
    }
    // Must come before the general move to the next step, which would otherwise lead into the
    // dictionary step, whose practice needs AI.
    if (m_step == OnboardingStep::recovery && !isAIUsable()) {
        m_session->completeOnboarding();
        return;
    }
    if (m_step == OnboardingStep::tone) {
        if (!m_toneApplication)
            return;
        // The identifier, name and trimmed instruction are copied into the profile. It is handed
        // to the session before the guide completes, so it does not depend on the guide staying
        // open.
        const AppToneProfile profile{.bundleIdentifier = m_toneApplication->bundleIdentifier,
                                     .applicationName = m_toneApplication->name,
                                     .instruction = UnicodeText::trimmed(m_toneInstruction),
                                     .enabled = true};
        m_session->saveAppTone(profile, std::nullopt);
        m_session->completeOnboarding();
        return;
    }
    // When no step has the next number, the guide is complete.
    const std::optional<OnboardingStep> next = onboarding::stepFromRawValue(stepValue() + 1);
    if (!next) {
        m_session->completeOnboarding();
        return;
    }
    moveTo(*next);
}

// Going back has no condition to meet. At the first step no lower number exists and the call does
// nothing.
void OnboardingController::goBack()
{
    if (const std::optional<OnboardingStep> previous = onboarding::stepFromRawValue(stepValue() - 1))
        moveTo(*previous);
}

// The overload for a plain number, which ignores one that names no step.
void OnboardingController::moveTo(int step)
{
    if (const std::optional<OnboardingStep> target = onboarding::stepFromRawValue(step))
        moveTo(*target);
}

void OnboardingController::moveTo(OnboardingStep step)
{
    if (m_isTornDown)
        return;
    setStep(step);
}

// All changes of step pass through here, in a fixed order: stop the old step's task, switch, tell
// the views, clean up after the old step, start the new task. Starting last matters, because the
// cleanup ends the shortcut configuration that a new task may begin.
void OnboardingController::setStep(OnboardingStep step)
{
    // Choosing the current step again neither restarts its task nor saves anything.
    if (m_step == step)
        return;
    const OnboardingStep from = m_step;
    cancelStepTask();
    m_step = step;
    emit stepChanged();
    emit derivedChanged();
    stepDidChange(from, step);
    startStepTask();
}

// Releases what the old step held in the session and stores the new step. With no session there is
// nothing to release or store, and the heading is not announced either.
void OnboardingController::stepDidChange(OnboardingStep from, OnboardingStep to)
{
    if (!m_session)
        return;
    // Gives the shortcut configuration back and clears the prepared flag, so returning to this
    // step must prepare it again before canAdvance allows going on.
    if (from == OnboardingStep::shortcut) {
        m_session->endShortcutConfiguration(AppSession::guideShortcutRecorder);
        setShortcutConfigurationPrepared(false);
    }
    // A learning run belongs to its page and must not report into another step.
    if (from == OnboardingStep::dictionary)
        cancelDictionaryLearningTask();
    // Tested on the new step and not the old one, so a microphone test ends on arrival at any step
    // but speech.
    if (to != OnboardingStep::speech)
        m_session->stopMicrophoneTest(false);
    // This number is what restoreSavedStep reads at the next opening. It is saved at every change
    // of step, so an interrupted guide can resume there.
    m_session->modifyPreferences([to](UserPreferences& p) { p.onboardingStepIndex = onboarding::rawValue(to); });
    m_session->savePreferences();
    // After the new page is laid out, so that the title announced is the new one.
    QTimer::singleShot(0, this, &OnboardingController::focusHeading);
}

void OnboardingController::focusHeading()
{
    // The property signals only when its value changes, while the event below is sent on each
    // call. The title of a further step is therefore announced although the focus was already on
    // "heading".
    if (m_accessibilityFocus != QLatin1String("heading")) {
        m_accessibilityFocus = QStringLiteral("heading");
        emit accessibilityFocusChanged();
    }
    // The accessibility focus only: the keyboard focus stays where it is.
    if (m_headingItem) {
        QAccessibleEvent event(m_headingItem.data(), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

// Coming back to the program on the speech step reads the permissions again, since they may have
// been granted elsewhere in the meantime. Other steps do not need this.
void OnboardingController::scenePhaseDidChange(Qt::ApplicationState state)
{
    if (m_isTornDown || state != Qt::ApplicationActive || m_step != OnboardingStep::speech || !m_session)
        return;
    refreshPermissionsOnActivation(m_session);
}

// Runs apart from the step task and has no token, so a change of step does not stop it. It touches
// the session only, never the controller.
QCoro::Task<> OnboardingController::refreshPermissionsOnActivation(QPointer<AppSession> session)
{
    if (!session)
        co_return;
    co_await session->refreshPermissions(false);
}

void OnboardingController::capturePhaseDidChange(CapturePhase from, CapturePhase to)
{
    if (m_isTornDown || (m_step != OnboardingStep::dictation && m_step != OnboardingStep::dictionary))
        return;
    // Only the change straight from inserting to idle marks a finished dictation. Returning to
    // idle from another phase, with no text inserted just before, does not count.
    if (from == CapturePhase::inserting && to == CapturePhase::idle)
        setHasCompletedDictation(m_step == OnboardingStep::dictation);
}

// The session reports a change of preferences without saying which one, so the two privacy values
// are compared with the last ones seen. Turning saveAudio from false to true withdraws the
// confirmation; storing a new step number does not.
void OnboardingController::preferencesDidChange()
{
    if (!m_session)
        return;
    const QString retention = json::caseName(m_session->preferences().historyRetention);
    const bool saveAudio = m_session->preferences().saveAudio;
    const bool changed = retention != m_lastRetention || saveAudio != m_lastSaveAudio;
    // Updated on every step, so that a change made elsewhere is not mistaken for a new one when
    // the privacy step is open later.
    m_lastRetention = retention;
    m_lastSaveAudio = saveAudio;
    if (changed && !m_isTornDown && m_step == OnboardingStep::privacy)
        privacySettingChanged();
}

// Closing is not completing: the microphone test, the shortcut configuration and a running capture
// are ended and the guide is hidden, but completeOnboarding is not called and the saved step
// stays.
void OnboardingController::closeGuide()
{
    if (!m_session)
        return;
    m_session->stopMicrophoneTest(true);
    m_session->endShortcutConfiguration(AppSession::guideShortcutRecorder);
    if (m_session->canCancelCapture())
        m_session->cancelCapture(true);
    m_session->setOnboardingPresented(false);
}

// Opens the guide at the stored step. A missing number, or one that names no step, leaves the
// current step in place.
void OnboardingController::restoreSavedStep()
{
    if (!m_session || m_isTornDown)
        return;
    // Remembered because setStep returns early for the same step and then starts no task. If the
    // step did change, its task is already running and must not be started again.
    const OnboardingStep before = m_step;
    if (const std::optional<qint64> saved = m_session->preferences().onboardingStepIndex)
        if (const std::optional<OnboardingStep> step = onboarding::stepFromRawValue(*saved))
            setStep(*step);
    // The first step's task, when restoring changed nothing.
    if (m_step == before && !m_stepTask)
        startStepTask();
    // Done whatever the step, so the stored key is known before the user reaches the shortcut
    // page.
    prefillDictateShortcut();
    focusHeading();
}

// Fills the draft from the stored dictation shortcut only while there is none, so a key the user
// has just recorded is never overwritten. It is called on restoring and again on entering the
// shortcut step.
void OnboardingController::prefillDictateShortcut()
{
    if (m_dictateShortcutDraft || !m_session)
        return;
    const std::optional<HotkeyDefinition> stored = firstDictateShortcut(m_session->preferences());
    if (!stored)
        return;
    setDictateShortcutDraft(ShortcutBindingDraft{.keyCode = stored->keyCode,
                                                 .modifiers = stored->modifiers,
                                                 .usesFunctionKey = stored->usesFunctionKey,
                                                 .displayName = stored->displayName});
    // The stored shortcut's own activation is not taken over: the guide sets up toggling, the same
    // value saveDictateShortcut writes.
    setDictateShortcutActivation(ShortcutActivation::toggle);
}

void OnboardingController::tearDown()
{
    if (m_isTornDown)
        return;
    // Set before the cleanup, so that a signal sent during it cannot start a task or change the
    // step. It also makes the destructor's call harmless after an explicit tear-down.
    m_isTornDown = true;
    cancelStepTask();
    cancelDictionaryLearningTask();
    if (!m_session)
        return;
    m_session->stopMicrophoneTest(false);
    m_session->endShortcutConfiguration(AppSession::guideShortcutRecorder);
}

// ---- Step tasks

void OnboardingController::startStepTask()
{
    // At most one step task is current; starting one always cancels the one before.
    cancelStepTask();
    if (!m_session || m_isTornDown)
        return;
    const SessionTask task = SessionTask::make();
    // The handle is stored before the coroutine is called. A QCoro task runs at once up to its
    // first real wait, so the handle must already be there if that part leads to a cancellation.
    m_stepTask = task;
    runStepTask(this, m_session, m_step, task.token);
}

// Cancelling only marks the token. A refresh already awaited runs on, and the coroutine stops at
// its next check.
void OnboardingController::cancelStepTask()
{
    if (m_stepTask)
        m_stepTask->cancel();
    m_stepTask.reset();
}

// Works on the step and session it was given and not on the controller's current ones, which may
// have changed during a wait.
QCoro::Task<> OnboardingController::runStepTask(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                                OnboardingStep step, CancellationToken token)
{
    if (!self || !session)
        co_return;
    switch (step) {
    case OnboardingStep::speech: {
        // The refreshes run one after another. After each wait the session may be gone or the step
        // left, so both are checked before the next call.
        co_await session->refreshPermissions(false);
        if (!session || token.isCancelled())
            co_return;
        co_await session->refreshSpeechResourceStatus(false);
        if (!session || token.isCancelled())
            co_return;
        co_await session->refreshAudioInputDevices();
        co_return;
    }
    case OnboardingStep::shortcut: {
        // This branch has no wait, so it is finished before startStepTask returns, and `self`
        // needs no second check.
        self->prefillDictateShortcut();
        const bool prepared = session->beginShortcutConfiguration(AppSession::guideShortcutRecorder);
        self->setShortcutConfigurationPrepared(prepared);
        // The session's own error is shown when it has one; otherwise the text asks to finish the
        // current dictation first.
        if (!prepared)
            self->setShortcutSaveError(session->currentError().value_or(
                key(QT_TRANSLATE_NOOP("Localizable", "请完成当前听写后再设置快捷键。"))));
        co_return;
    }
    case OnboardingStep::tone:
        // Not waited for, and not cancelled with the step.
        session->refreshApplicationCatalog();
        co_return;
    // The other steps need nothing prepared on arrival.
    default: co_return;
    }
}

// ---- Privacy step

void OnboardingController::confirmPrivacySettings()
{
    // Confirming also writes the preferences: setHistoryRetention and setSaveAudio change them
    // without calling savePreferences.
    if (!m_session)
        return;
    setPrivacyConfirmed(true);
    m_session->savePreferences();
}

void OnboardingController::setHistoryRetention(const QString& retention)
{
    const std::optional<HistoryRetention> value = json::caseNamed<HistoryRetention>(retention);
    if (!m_session || !value)
        return;
    const UserPreferences& current = m_session->preferences();
    // The same retention is normally no change. The exception is `never` with saveAudio still on,
    // which goes on so that the audio setting is cleared.
    if (current.historyRetention == *value && (*value != HistoryRetention::never || !current.saveAudio))
        return;
    // Both values change in one modification, so `never` is not set in one call with the audio
    // setting left for a second.
    m_session->modifyPreferences([&](UserPreferences& p) {
        p.historyRetention = *value;
        if (*value == HistoryRetention::never)
            p.saveAudio = false;
    });
}

void OnboardingController::setSaveAudio(bool on)
{
    // Setting the value already in force leaves the preferences untouched.
    if (!m_session || m_session->preferences().saveAudio == on)
        return;
    m_session->modifyPreferences([on](UserPreferences& p) { p.saveAudio = on; });
}

// The confirmation covers the settings as they were shown. After a change canAdvance blocks until
// confirmPrivacySettings is called again.
void OnboardingController::privacySettingChanged() { setPrivacyConfirmed(false); }

// Fixture mode starts with the privacy step confirmed and does not save the preferences for it.
void OnboardingController::privacyPageAppeared()
{
    if (isFixtureMode())
        setPrivacyConfirmed(true);
}

// ---- Shortcut step

void OnboardingController::saveDictateShortcut()
{
    // The saving flag refuses a second save while the first is still awaited.
    if (m_isShortcutSaving || !m_dictateShortcutDraft || !m_session)
        return;
    // A copy, so that the definition is built from one consistent draft even if a handler of the
    // signal sent next changes the member.
    const ShortcutBindingDraft draft = *m_dictateShortcutDraft;
    setShortcutSaving(true);
    // The shortcut now stored, handed over so that the new one takes its place. It is empty when
    // no dictation shortcut exists.
    const std::optional<HotkeyDefinition> replacing = firstDictateShortcut(m_session->preferences());
    HotkeyDefinition definition;
    definition.action = HotkeyAction::dictate;
    definition.keyCode = draft.keyCode;
    definition.modifiers = draft.modifiers;
    definition.usesFunctionKey = draft.usesFunctionKey;
    definition.activation = ShortcutActivation::toggle;
    definition.displayName = draft.displayName;
    runShortcutSave(this, m_session, std::move(definition), replacing);
}

// Static and holding guarded pointers, because the guide or the session may be destroyed while the
// confirmation is awaited.
QCoro::Task<> OnboardingController::runShortcutSave(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                                    HotkeyDefinition definition, std::optional<HotkeyDefinition> replacing)
{
    if (!session)
        co_return;
    const bool confirmed = co_await session->saveHotkeyAndConfirm(std::move(definition), std::move(replacing));
    // A guide that is gone shows nothing of it.
    if (!self)
        co_return;
    // Cleared for both outcomes, and before the move, so the next page does not open with its
    // primary button held off by a finished save.
    self->setShortcutSaving(false);
    if (confirmed) {
        self->setShortcutSaveError(QString());
        // Leaving through moveTo also ends the shortcut configuration in stepDidChange. After a
        // tear-down the call does nothing.
        self->moveTo(OnboardingStep::dictation);
        co_return;
    }
    // The draft and the step stay as they are, so the user can record another key and save again.
    self->setShortcutSaveError(key(QT_TRANSLATE_NOOP("Localizable", "这个快捷键与已有按键冲突，请重新选择。")));
}

}  // namespace sovri
