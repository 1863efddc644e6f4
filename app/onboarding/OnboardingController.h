#pragma once

#include "app/onboarding/OnboardingStep.h"
#include "app/session/SessionTask.h"
#include "app/shortcuts/ShortcutBindingDraft.h"
#include "core/model/ApplicationDescriptor.h"
#include "core/model/capture/CaptureMode.h"
#include "core/model/hotkeys/HotkeyDefinition.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

class AppSession;

// The first-run guide's state over a session: the view makes one each time it shows the guide,
// so every flag starts afresh. It holds the current step, the step pages' fields, the rule that
// decides when a step may be left, and the watchers that keep the session in order while the
// guide is open (the capture phase, the privacy choices, the application's activation).
// Everything outside its own state goes through the session. Texts it hands out (titles, hints,
// the primary button's title) are keys of the Localizable table, except progressText, which is
// rendered in `locale`. User-interface thread only.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QObject* session READ sessionObject WRITE setSessionObject NOTIFY sessionChanged)
    // The view's environment, bound by it.
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QString locale READ locale WRITE setLocale NOTIFY localeChanged)
    // "active" or "inactive": the application's state.
    Q_PROPERTY(QString scenePhase READ scenePhase NOTIFY scenePhaseChanged)
    // "heading" after a step change (assistive technology is sent to the title), else "".
    Q_PROPERTY(QString accessibilityFocus READ accessibilityFocus NOTIFY accessibilityFocusChanged)
    // The step title, which receives the accessibility focus without taking the keyboard's.
    Q_PROPERTY(QQuickItem* headingItem READ headingItem WRITE setHeadingItem NOTIFY headingItemChanged)
    Q_PROPERTY(bool editorFocused READ editorFocused WRITE setEditorFocused NOTIFY editorFocusedChanged)

    // The step's raw value, 0 to 7.
    Q_PROPERTY(int step READ stepValue NOTIFY stepChanged)
    // The step by case name, its title and short title (keys) and its icon (kind "glyph" or
    // "system", name).
    Q_PROPERTY(QString stepName READ stepName NOTIFY stepChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stepChanged)
    Q_PROPERTY(QString stepShortTitle READ stepShortTitle NOTIFY stepChanged)
    Q_PROPERTY(QVariantMap stepIcon READ stepIcon NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)

    Q_PROPERTY(bool privacyConfirmed READ privacyConfirmed NOTIFY privacyConfirmedChanged)
    // A draft map as the recorder card gives it (keyCode, modifiers, usesFunctionKey,
    // displayName), or null.
    Q_PROPERTY(QVariant dictateShortcutDraft READ qmlDictateShortcutDraft WRITE setQmlDictateShortcutDraft NOTIFY
                   dictateShortcutDraftChanged)
    // "hold" or "toggle".
    Q_PROPERTY(QString dictateShortcutActivation READ qmlDictateShortcutActivation WRITE
                   setQmlDictateShortcutActivation NOTIFY dictateShortcutActivationChanged)
    Q_PROPERTY(bool shortcutConfigurationPrepared READ shortcutConfigurationPrepared NOTIFY
                   shortcutConfigurationPreparedChanged)
    Q_PROPERTY(QString shortcutSaveError READ shortcutSaveError NOTIFY shortcutSaveErrorChanged)
    Q_PROPERTY(bool isShortcutSaving READ isShortcutSaving NOTIFY isShortcutSavingChanged)
    Q_PROPERTY(bool hasCompletedDictation READ hasCompletedDictation WRITE setHasCompletedDictation NOTIFY
                   hasCompletedDictationChanged)
    Q_PROPERTY(QString dictationText READ dictationText WRITE setDictationText NOTIFY dictationTextChanged)
    Q_PROPERTY(bool hasCopiedRecoveryText READ hasCopiedRecoveryText WRITE setHasCopiedRecoveryText NOTIFY
                   hasCopiedRecoveryTextChanged)
    Q_PROPERTY(QString dictionaryPracticeText READ dictionaryPracticeText WRITE setDictionaryPracticeText NOTIFY
                   dictionaryPracticeTextChanged)
    Q_PROPERTY(bool dictionaryPracticeLearned READ dictionaryPracticeLearned WRITE setDictionaryPracticeLearned NOTIFY
                   dictionaryPracticeLearnedChanged)
    // Whether a dictionary-learning check runs (the task itself stays in C++).
    Q_PROPERTY(bool dictionaryLearningTask READ hasDictionaryLearningTask NOTIFY dictionaryLearningTaskChanged)
    // A text, or null.
    Q_PROPERTY(QVariant dictionaryLearningMessage READ qmlDictionaryLearningMessage WRITE
                   setQmlDictionaryLearningMessage NOTIFY dictionaryLearningMessageChanged)
    // An application map as the application picker gives it (bundleIdentifier, name), or null.
    Q_PROPERTY(QVariant toneApplication READ qmlToneApplication WRITE setQmlToneApplication NOTIFY
                   toneApplicationChanged)
    Q_PROPERTY(QString toneInstruction READ toneInstruction WRITE setToneInstruction NOTIFY toneInstructionChanged)
    Q_PROPERTY(QString tonePreview READ tonePreview WRITE setTonePreview NOTIFY tonePreviewChanged)
    Q_PROPERTY(bool isTonePreviewing READ isTonePreviewing WRITE setTonePreviewing NOTIFY isTonePreviewingChanged)

    // Derived from the state above and the session's; notified whenever an input may have changed.
    Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY derivedChanged)
    // A key, or null while the step may be left.
    Q_PROPERTY(QVariant blockingHint READ qmlBlockingHint NOTIFY derivedChanged)
    Q_PROPERTY(QString primaryButtonTitle READ primaryButtonTitle NOTIFY derivedChanged)
    // The primary button: canAdvance, and neither a shortcut save nor a tone preview runs.
    Q_PROPERTY(bool isPrimaryEnabled READ isPrimaryEnabled NOTIFY derivedChanged)
    Q_PROPERTY(bool isAIUsable READ isAIUsable NOTIFY derivedChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY derivedChanged)
    Q_PROPERTY(bool isFixtureMode READ isFixtureMode NOTIFY sessionChanged)
    Q_PROPERTY(QString dictateShortcutDisplayName READ dictateShortcutDisplayName NOTIFY derivedChanged)

public:
    explicit OnboardingController(QObject* parent = nullptr);
    ~OnboardingController() override;

    AppSession* session() const { return m_session; }
    void setSession(AppSession* session);
    QObject* sessionObject() const;
    void setSessionObject(QObject* session);

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    const QString& locale() const { return m_locale; }
    void setLocale(const QString& value);
    QString scenePhase() const;
    const QString& accessibilityFocus() const { return m_accessibilityFocus; }
    QQuickItem* headingItem() const { return m_headingItem; }
    void setHeadingItem(QQuickItem* item);
    bool editorFocused() const { return m_editorFocused; }
    void setEditorFocused(bool value);

    OnboardingStep step() const { return m_step; }
    int stepValue() const { return onboarding::rawValue(m_step); }
    QString stepName() const;
    QString stepTitle() const { return onboarding::title(m_step); }
    QString stepShortTitle() const { return onboarding::shortTitle(m_step); }
    QVariantMap stepIcon() const;
    static int stepCount() { return onboarding::stepCount; }

    bool privacyConfirmed() const { return m_privacyConfirmed; }
    void setPrivacyConfirmed(bool value);
    const std::optional<ShortcutBindingDraft>& dictateShortcutDraft() const { return m_dictateShortcutDraft; }
    void setDictateShortcutDraft(std::optional<ShortcutBindingDraft> value);
    QVariant qmlDictateShortcutDraft() const;
    void setQmlDictateShortcutDraft(const QVariant& value);
    ShortcutActivation dictateShortcutActivation() const { return m_dictateShortcutActivation; }
    void setDictateShortcutActivation(ShortcutActivation value);
    QString qmlDictateShortcutActivation() const;
    void setQmlDictateShortcutActivation(const QString& value);
    bool shortcutConfigurationPrepared() const { return m_shortcutConfigurationPrepared; }
    void setShortcutConfigurationPrepared(bool value);
    const QString& shortcutSaveError() const { return m_shortcutSaveError; }
    void setShortcutSaveError(QString value);
    bool isShortcutSaving() const { return m_isShortcutSaving; }
    void setShortcutSaving(bool value);

    bool hasCompletedDictation() const { return m_hasCompletedDictation; }
    void setHasCompletedDictation(bool value);
    const QString& dictationText() const { return m_dictationText; }
    void setDictationText(const QString& value);
    bool hasCopiedRecoveryText() const { return m_hasCopiedRecoveryText; }
    void setHasCopiedRecoveryText(bool value);
    const QString& dictionaryPracticeText() const { return m_dictionaryPracticeText; }
    void setDictionaryPracticeText(const QString& value);
    bool dictionaryPracticeLearned() const { return m_dictionaryPracticeLearned; }
    void setDictionaryPracticeLearned(bool value);
    // The check that runs: its handle is kept here so that a step change and the tear-down
    // cancel it. Setting one replaces (without cancelling) the one held.
    const std::optional<SessionTask>& dictionaryLearningTaskHandle() const { return m_dictionaryLearningTask; }
    bool hasDictionaryLearningTask() const { return m_dictionaryLearningTask.has_value(); }
    void setDictionaryLearningTask(std::optional<SessionTask> task);
    // Cancels the check that runs, if any, and forgets it.
    void cancelDictionaryLearningTask();
    const std::optional<QString>& dictionaryLearningMessage() const { return m_dictionaryLearningMessage; }
    void setDictionaryLearningMessage(std::optional<QString> value);
    QVariant qmlDictionaryLearningMessage() const;
    void setQmlDictionaryLearningMessage(const QVariant& value);
    const std::optional<ApplicationDescriptor>& toneApplication() const { return m_toneApplication; }
    void setToneApplication(std::optional<ApplicationDescriptor> value);
    QVariant qmlToneApplication() const;
    void setQmlToneApplication(const QVariant& value);
    const QString& toneInstruction() const { return m_toneInstruction; }
    void setToneInstruction(const QString& value);
    const QString& tonePreview() const { return m_tonePreview; }
    void setTonePreview(const QString& value);
    bool isTonePreviewing() const { return m_isTonePreviewing; }
    void setTonePreviewing(bool value);

    bool canAdvance() const;
    std::optional<QString> blockingHint() const;
    QVariant qmlBlockingHint() const;
    QString primaryButtonTitle() const;
    bool isPrimaryEnabled() const;
    bool isAIUsable() const;
    QString progressText() const;
    bool isFixtureMode() const;
    QString dictateShortcutDisplayName() const;

    // ---- The flow
    // The primary button's action.
    Q_INVOKABLE void advance();
    Q_INVOKABLE void goBack();
    // A raw value; one outside 0 to 7 does nothing.
    Q_INVOKABLE void moveTo(int step);
    void moveTo(OnboardingStep step);
    // The close button: ends the microphone test and the shortcut recording, cancels a capture that
    // can still be cancelled, hides the guide; saves nothing.
    Q_INVOKABLE void closeGuide();
    // When the view shows: the saved step, the draft from the stored shortcuts, the heading focus.
    Q_INVOKABLE void restoreSavedStep();
    // Only while there is no draft: the first stored dictation shortcut, as toggle.
    Q_INVOKABLE void prefillDictateShortcut();
    // When the view goes away; runs once.
    Q_INVOKABLE void tearDown();

    // ---- Privacy step
    Q_INVOKABLE void confirmPrivacySettings();
    // The page's two bindings: they change the session's preferences in memory only. `never`
    // turns the recordings off.
    Q_INVOKABLE void setHistoryRetention(const QString& retention);
    Q_INVOKABLE void setSaveAudio(bool on);
    // Withdraws the confirmation; the controller calls it itself on a change of either choice
    // while the privacy step shows.
    Q_INVOKABLE void privacySettingChanged();
    // In the visual fixture mode the step counts as confirmed.
    Q_INVOKABLE void privacyPageAppeared();

    // ---- Shortcut step
    // Stores the draft as the first dictation shortcut (always toggle) and moves on once the
    // written preferences hold it; a second call while one runs does nothing.
    Q_INVOKABLE void saveDictateShortcut();

    // ---- Practice steps: speech, dictation, recovery, dictionary, tone
    // Speech step. The choices are maps (value, text): first the system default (value "", text a
    // key), then each microphone by uid and name. Writing the selection clears a passed test.
    Q_PROPERTY(QVariantList microphoneChoices READ microphoneChoices NOTIFY derivedChanged)
    Q_PROPERTY(QString microphoneSelection READ microphoneSelection WRITE setMicrophoneSelection NOTIFY derivedChanged)
    Q_PROPERTY(QString microphoneTestButtonTitle READ microphoneTestButtonTitle NOTIFY derivedChanged)
    // Dictation practice: texts are keys, by the session's phase.
    Q_PROPERTY(QString dictationStatusText READ dictationStatusText NOTIFY derivedChanged)
    Q_PROPERTY(QString practiceButtonTitle READ practiceButtonTitle NOTIFY derivedChanged)
    Q_PROPERTY(bool isPracticeCaptureProcessing READ isPracticeCaptureProcessing NOTIFY derivedChanged)
    // Dictionary practice: learned here, or any learned entry in the dictionary.
    Q_PROPERTY(bool isDictionaryPracticeComplete READ isDictionaryPracticeComplete NOTIFY derivedChanged)
    // Tone step: maps (value, text), first "选择一个应用" (value "", text a key), then the session's
    // applications by bundle identifier and name.
    Q_PROPERTY(QVariantList toneApplicationChoices READ toneApplicationChoices NOTIFY derivedChanged)

public:
    // The recovery practice's sentence, the dictionary practice's starting and corrected
    // sentences, and the tone preview's sample.
    static QString recoveryPracticeText();
    static QString dictionaryPracticeStartingText();
    static QString dictionaryPracticeCorrectedText();
    static QString tonePreviewSample();

    // "授权": asks for both permissions, then reads them again once the switch is on.
    Q_INVOKABLE void requestPermissions();
    // "系统设置" for "microphone" or "accessibility"; a desktop without its settings program
    // leaves a notice in the session's error.
    Q_INVOKABLE void openPrivacySettings(const QString& permission);
    Q_INVOKABLE void retrySpeechResources();
    Q_INVOKABLE void toggleMicrophoneTest();
    QVariantList microphoneChoices() const;
    QString microphoneSelection() const;
    void setMicrophoneSelection(const QString& uid);
    QString microphoneTestButtonTitle() const;

    Q_INVOKABLE void focusPracticeEditor();
    // Focuses the editor, then, once the focus is applied, toggles a dictation as the shortcut
    // would; the capture is not tied to the guide.
    Q_INVOKABLE void startPracticeDictation();
    QString dictationStatusText() const;
    QString practiceButtonTitle() const;
    bool isPracticeCaptureProcessing() const;

    // Puts the sentence on the clipboard (outside the fixture mode) without completing the step.
    Q_INVOKABLE void recoveryPageAppeared();
    // Writes the sentence again and completes the step when it reads back unchanged.
    Q_INVOKABLE void copyRecoveryTextAgain();

    Q_INVOKABLE void dictionaryPracticeAppeared();
    // Runs after every change of the practice text (the controller watches it itself): abandons a
    // running check and removes an old message.
    Q_INVOKABLE void dictionaryPracticeTextDidChange();
    Q_INVOKABLE void checkDictionaryPractice();
    Q_INVOKABLE void cancelDictionaryPractice();
    Q_INVOKABLE void resetDictionaryPractice();
    bool isDictionaryPracticeComplete() const;

    // Starts a preview of the sample in the current instruction for the chosen application; its
    // answer is written when it comes, whatever step shows by then.
    Q_INVOKABLE void runTonePreview();
    QVariantList toneApplicationChoices() const;

signals:
    void sessionChanged();
    void reduceMotionChanged();
    void localeChanged();
    void scenePhaseChanged();
    void accessibilityFocusChanged();
    void headingItemChanged();
    void editorFocusedChanged();
    void stepChanged();
    void privacyConfirmedChanged();
    void dictateShortcutDraftChanged();
    void dictateShortcutActivationChanged();
    void shortcutConfigurationPreparedChanged();
    void shortcutSaveErrorChanged();
    void isShortcutSavingChanged();
    void hasCompletedDictationChanged();
    void dictationTextChanged();
    void hasCopiedRecoveryTextChanged();
    void dictionaryPracticeTextChanged();
    void dictionaryPracticeLearnedChanged();
    void dictionaryLearningTaskChanged();
    void dictionaryLearningMessageChanged();
    void toneApplicationChanged();
    void toneInstructionChanged();
    void tonePreviewChanged();
    void isTonePreviewingChanged();
    void derivedChanged();

private:
    template<typename T> void assign(T& field, T value, void (OnboardingController::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
        emit derivedChanged();
    }
    void connectSession();
    void setStep(OnboardingStep step);
    void stepDidChange(OnboardingStep from, OnboardingStep to);
    void scenePhaseDidChange(Qt::ApplicationState state);
    void capturePhaseDidChange(CapturePhase from, CapturePhase to);
    void preferencesDidChange();
    void focusHeading();
    void startStepTask();
    void cancelStepTask();
    static QCoro::Task<> runStepTask(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                     OnboardingStep step, CancellationToken token);
    static QCoro::Task<> runShortcutSave(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                         HotkeyDefinition definition, std::optional<HotkeyDefinition> replacing);
    static QCoro::Task<> refreshPermissionsOnActivation(QPointer<AppSession> session);

    QPointer<AppSession> m_session;
    bool m_reduceMotion = false;
    QString m_locale;
    QString m_accessibilityFocus;
    QPointer<QQuickItem> m_headingItem;
    bool m_editorFocused = false;

    OnboardingStep m_step = OnboardingStep::privacy;
    bool m_privacyConfirmed = false;
    std::optional<ShortcutBindingDraft> m_dictateShortcutDraft;
    ShortcutActivation m_dictateShortcutActivation = ShortcutActivation::toggle;
    bool m_shortcutConfigurationPrepared = false;
    QString m_shortcutSaveError;
    bool m_isShortcutSaving = false;
    bool m_hasCompletedDictation = false;
    QString m_dictationText;
    bool m_hasCopiedRecoveryText = false;
    QString m_dictionaryPracticeText;
    bool m_dictionaryPracticeLearned = false;
    std::optional<SessionTask> m_dictionaryLearningTask;
    std::optional<QString> m_dictionaryLearningMessage;
    std::optional<ApplicationDescriptor> m_toneApplication;
    QString m_toneInstruction;
    QString m_tonePreview;
    bool m_isTonePreviewing = false;

    // Watchers' memory: the phase and the privacy choices as last seen.
    CapturePhase m_lastPhase = CapturePhase::idle;
    QString m_lastRetention;
    bool m_lastSaveAudio = false;
    std::optional<SessionTask> m_stepTask;
    bool m_isTornDown = false;
    QList<QMetaObject::Connection> m_sessionConnections;

    // ---- Practice steps
    static QCoro::Task<> runDictionaryPracticeCheck(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                                    QString corrected, SessionTask task);
    static QCoro::Task<> previewTone(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                     ApplicationDescriptor application);
};

}  // namespace sovri
