// The guide's practice steps: the speech step's permissions, speech resources and microphone
// test, the dictation practice, the recovery practice, the dictionary-learning practice and the
// tone step.
#include "app/onboarding/OnboardingController.h"

#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "app/settings/SystemSettingsOpener.h"
#include "core/text/UnicodeText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>

namespace sovri {

namespace {

// Builds one row of a picker: "value" is what the selection hands back, "text" is what is shown.
// An empty value marks the first row of both pickers, the system default microphone and the not
// yet chosen application.
QVariantMap choice(const QString& value, const QString& text)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("text"), text}};
}

}  // namespace

// Both the text put on the clipboard and the text it is compared with on read-back, so the two
// sides cannot drift apart.
QString OnboardingController::recoveryPracticeText()
{
    return QStringLiteral("这是一段写入失败后保留在剪贴板的练习文字。");
}

// The starting sentence differs from the corrected one only in 沐禾 becoming Sovri, with spaces
// around the Latin word. The message for a check that learned nothing names the same two words, so
// the three texts must change together.
QString OnboardingController::dictionaryPracticeStartingText()
{
    return QStringLiteral("我正在使用沐禾完成语音写作。");
}

QString OnboardingController::dictionaryPracticeCorrectedText()
{
    return QStringLiteral("我正在使用 Sovri 完成语音写作。");
}

QString OnboardingController::tonePreviewSample()
{
    return QStringLiteral("明天下午三点开会，请提前准备资料。");
}

// ---- Speech step

void OnboardingController::requestPermissions()
{
    if (m_session)
        m_session->refreshPermissionsFromView(true);
}

void OnboardingController::openPrivacySettings(const QString& permission)
{
    if (!m_session)
        return;
    // Only the exact string "accessibility" selects the accessibility pane; every other value, an
    // empty one included, opens the microphone pane.
    const QString anchor = permission == u"accessibility" ? QStringLiteral("Privacy_Accessibility")
                                                          : QStringLiteral("Privacy_Microphone");
    // The session's environment, not the process's: a fixture's desktop and PATH choose the program.
    if (SystemSettingsOpener::open(anchor, AppSession::processEnvironmentOf(m_session->environment())))
        return;
    // Reached only when the settings could not be opened, so the user is told which two
    // permissions to switch on by hand.
    m_session->setCurrentError(m_session->localizedText(
        key(QT_TRANSLATE_NOOP("Localizable", "无法打开系统设置，请在系统设置中为 Sovri 开启麦克风和辅助功能。"))));
}

void OnboardingController::retrySpeechResources()
{
    if (m_session)
        m_session->prepareSpeechResources();
}

void OnboardingController::toggleMicrophoneTest()
{
    if (!m_session)
        return;
    if (m_session->isOnboardingMicrophoneTestRunning())
        m_session->stopMicrophoneTest(false);
    else
        m_session->startMicrophoneTest();
}

QVariantList OnboardingController::microphoneChoices() const
{
    // The default row comes first and does not depend on the session, so the list is never empty.
    // Its empty value matches what microphoneSelection() returns when no device is preferred.
    QVariantList choices{choice(QString(), key(QT_TRANSLATE_NOOP("Localizable", "系统默认麦克风")))};
    if (m_session)
        for (const AudioInputDevice& device : m_session->audioInputDevices())
            choices.append(choice(device.uid(), device.name()));
    return choices;
}

QString OnboardingController::microphoneSelection() const
{
    return m_session ? m_session->preferences().microphoneDeviceUID.value_or(QString()) : QString();
}

void OnboardingController::setMicrophoneSelection(const QString& uid)
{
    if (!m_session)
        return;
    // A pass heard on another microphone proves nothing about this one.
    m_session->stopMicrophoneTest(true);
    // The picker's empty value becomes no preference at all, not a device with an empty
    // identifier; microphoneSelection() maps it back the other way.
    m_session->selectMicrophone(uid.isEmpty() ? std::nullopt : std::optional<QString>(uid));
}

QString OnboardingController::microphoneTestButtonTitle() const
{
    return m_session && m_session->isOnboardingMicrophoneTestRunning() ? key(QT_TRANSLATE_NOOP("Localizable", "停止测试"))
                                                                       : key(QT_TRANSLATE_NOOP("Localizable", "测试麦克风"));
}

// ---- Dictation practice

void OnboardingController::focusPracticeEditor()
{
    setEditorFocused(true);
}

void OnboardingController::startPracticeDictation()
{
    if (!m_session)
        return;
    // Focus is requested before the toggle is queued; in the reverse order the capture could start
    // with another field focused.
    setEditorFocused(true);
    // Once round the event loop, so that the capture reads the editor as the focused field. The
    // session is the context: closing the guide does not drop the toggle.
    QTimer::singleShot(0, m_session.data(), [session = m_session] {
        if (session)
            session->toggleCapture(CaptureMode::dictation);
    });
}

QString OnboardingController::dictationStatusText() const
{
    // Tested before the phase, so once the dictation has completed, a later idle, failed or
    // cancelled phase no longer changes this text.
    if (m_hasCompletedDictation)
        return key(QT_TRANSLATE_NOOP("Localizable", "文字已写入练习编辑器"));
    // A missing session reads as idle and gives the ready text, as it does for the button title
    // and the processing check.
    switch (m_session ? m_session->phase() : CapturePhase::idle) {
    case CapturePhase::idle: return key(QT_TRANSLATE_NOOP("Localizable", "准备开始"));
    case CapturePhase::listening: return key(QT_TRANSLATE_NOOP("Localizable", "正在实时预览"));
    case CapturePhase::transcribing: return key(QT_TRANSLATE_NOOP("Localizable", "正在完成转写"));
    case CapturePhase::enhancing: return key(QT_TRANSLATE_NOOP("Localizable", "正在 AI 润色"));
    case CapturePhase::inserting: return key(QT_TRANSLATE_NOOP("Localizable", "正在写入"));
    case CapturePhase::success: return key(QT_TRANSLATE_NOOP("Localizable", "已完成"));
    case CapturePhase::failed: return key(QT_TRANSLATE_NOOP("Localizable", "请重试"));
    case CapturePhase::cancelled: return key(QT_TRANSLATE_NOOP("Localizable", "已取消"));
    }
    return {};
}

// The three phases after listening share one title and are the same three that
// isPracticeCaptureProcessing() reports; keep both in step when a phase is added. The default
// covers idle, success, failed and cancelled, from which a new dictation can be started.
QString OnboardingController::practiceButtonTitle() const
{
    switch (m_session ? m_session->phase() : CapturePhase::idle) {
    case CapturePhase::listening: return key(QT_TRANSLATE_NOOP("Localizable", "结束听写"));
    case CapturePhase::transcribing:
    case CapturePhase::enhancing:
    case CapturePhase::inserting: return key(QT_TRANSLATE_NOOP("Localizable", "正在处理"));
    default: return key(QT_TRANSLATE_NOOP("Localizable", "开始听写"));
    }
}

bool OnboardingController::isPracticeCaptureProcessing() const
{
    const CapturePhase phase = m_session ? m_session->phase() : CapturePhase::idle;
    return phase == CapturePhase::transcribing || phase == CapturePhase::enhancing || phase == CapturePhase::inserting;
}

// ---- Recovery practice

namespace {

// As a failed delivery leaves it: plain text, whatever the clipboard held before.
void putRecoveryTextOnTheClipboard()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(OnboardingController::recoveryPracticeText());
}

}  // namespace

void OnboardingController::recoveryPageAppeared()
{
    // A fixture counts as copied at once and leaves the real clipboard alone. Otherwise the page
    // only places the text, and the flag waits for copyRecoveryTextAgain().
    if (isFixtureMode()) {
        setHasCopiedRecoveryText(true);
        return;
    }
    putRecoveryTextOnTheClipboard();
}

void OnboardingController::copyRecoveryTextAgain()
{
    putRecoveryTextOnTheClipboard();
    // The flag follows what the clipboard really holds after the write: if the text does not read
    // back identically, the flag is set to false, even if it was true before.
    setHasCopiedRecoveryText(QGuiApplication::clipboard()->text() == recoveryPracticeText());
}

// ---- Dictionary-learning practice

void OnboardingController::dictionaryPracticeAppeared()
{
    if (isFixtureMode()) {
        setDictionaryPracticeText(dictionaryPracticeCorrectedText());
        setDictionaryPracticeLearned(true);
    }
    setEditorFocused(true);
}

// An edit makes both the running check and the last message out of date, since each concerns the
// earlier text.
void OnboardingController::dictionaryPracticeTextDidChange()
{
    cancelDictionaryLearningTask();
    setDictionaryLearningMessage(std::nullopt);
}

void OnboardingController::checkDictionaryPractice()
{
    // The stored task doubles as the busy mark: a second request while one is pending is ignored.
    if (!m_session || m_dictionaryLearningTask)
        return;
    setDictionaryLearningMessage(std::nullopt);
    const SessionTask task = SessionTask::make();
    // Stored before the coroutine starts, because a coroutine runs at once up to its first
    // suspension and on finishing compares its own task with the stored one.
    setDictionaryLearningTask(task);
    runDictionaryPracticeCheck(this, m_session, m_dictionaryPracticeText, task);
}

// The guarded pointers let the guide or the session go away during the wait, and the corrected
// text is a copy, so the check judges the sentence as it stood when requested.
QCoro::Task<> OnboardingController::runDictionaryPracticeCheck(QPointer<OnboardingController> self,
                                                               QPointer<AppSession> session, QString corrected,
                                                               SessionTask task)
{
    if (!session)
        co_return;
    // The session's operation takes the token, so that a cancelled check stops its request too.
    const PracticeLearningOutcome outcome =
        co_await session->learnFromPracticeCorrection(dictionaryPracticeStartingText(), corrected, task.token);
    // Whoever cancelled it has cleared what was to be cleared.
    if (!self || task.token.isCancelled() || self->m_dictionaryLearningTask != task)
        co_return;
    // Cleared before the outcome is applied, so that checkDictionaryPractice() accepts a new
    // request whichever way this one ended.
    self->setDictionaryLearningTask(std::nullopt);
    switch (outcome.kind) {
    case PracticeLearningOutcome::Kind::learned: self->setDictionaryPracticeLearned(true); break;
    case PracticeLearningOutcome::Kind::nothingLearned:
        self->setDictionaryLearningMessage(key(QT_TRANSLATE_NOOP(
            "Localizable", "AI 未发现可学习的词语修正，请只把“沐禾”改成“Sovri”后重试。")));
        break;
    // A failure shows the session's own message, whereas a check that learned nothing shows a
    // fixed hint.
    case PracticeLearningOutcome::Kind::failed: self->setDictionaryLearningMessage(outcome.message); break;
    }
}

void OnboardingController::cancelDictionaryPractice()
{
    cancelDictionaryLearningTask();
}

void OnboardingController::resetDictionaryPractice()
{
    // The text watch then drops the message; a practice that has learned stays complete.
    setDictionaryPracticeText(dictionaryPracticeStartingText());
}

// Either this practice has learned something or the dictionary already holds an entry whose source
// is learned. One such entry is enough, whatever its word; entries from other sources do not
// count.
bool OnboardingController::isDictionaryPracticeComplete() const
{
    if (m_dictionaryPracticeLearned)
        return true;
    if (!m_session)
        return false;
    const QList<DictionaryEntry>& entries = m_session->dictionaryEntries();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [](const DictionaryEntry& entry) { return entry.source == DictionaryEntrySource::learned; });
}

// ---- Tone step

void OnboardingController::runTonePreview()
{
    if (!m_session || !m_toneApplication)
        return;
    // Set before the coroutine starts: if the preview finished without suspending, setting it
    // afterwards would leave the previewing state on with nothing to clear it.
    setTonePreviewing(true);
    previewTone(this, m_session, *m_toneApplication);
}

QCoro::Task<> OnboardingController::previewTone(QPointer<OnboardingController> self, QPointer<AppSession> session,
                                                ApplicationDescriptor application)
{
    if (!self || !session)
        co_return;
    // The instruction is read and trimmed before the wait, so later edits do not affect the
    // request under way.
    const QString instruction = UnicodeText::trimmed(self->m_toneInstruction);
    const std::optional<QString> preview = co_await session->previewTone(std::move(application), instruction,
                                                                          tonePreviewSample());
    if (!self)
        co_return;
    // No preview becomes an empty string, which also replaces an earlier result, and the
    // previewing state ends in both cases.
    self->setTonePreview(preview.value_or(QString()));
    self->setTonePreviewing(false);
}

QVariantList OnboardingController::toneApplicationChoices() const
{
    // The empty first row stands for no application.
    QVariantList choices{choice(QString(), key(QT_TRANSLATE_NOOP("Localizable", "选择一个应用")))};
    if (m_session)
        for (const ApplicationDescriptor& application : m_session->availableApplications())
            choices.append(choice(application.bundleIdentifier, application.name));
    return choices;
}

}  // namespace sovri
