/*
 * Shows short-lived notices in the session and takes them down after a delay, copies recovery
 * text, and pastes text into the focused field. The notices themselves live in the session's
 * properties, while the timer handles and the feedback token stay here. Showing a notice cancels
 * the old timer, publishes the new value and starts a detached coroutine that sleeps, checks that
 * its notice is still current and then clears it. Copying and pasting also run detached and report
 * their failures through the session's currentError.
 */
#include "app/capture/CaptureNotices.h"

#include "app/localization/SourceText.h"
#include "app/session/AppSession.h"
#include "core/model/SovriError.h"

#include <QCoreApplication>

namespace sovri {

namespace {

void cancel(std::optional<SessionTask>& task)
{
    // Cancelling comes before the reset, which only forgets the handle. The coroutine holds its
    // own SessionTask, so it can still see the cancellation when it wakes.
    if (task)
        task->cancel();
    task.reset();
}

// A sleep that fails or is cancelled ends early; the caller's checks decide what follows.
QCoro::Task<> sleepQuietly(SessionClock& clock, std::chrono::milliseconds duration, CancellationToken token)
{
    // The exception ends here, so callers must test the token and the identity of their notice
    // after the wait; a return does not mean that the full duration passed.
    try {
        co_await clock.sleep(duration, std::move(token));
    } catch (...) {
    }
}

}  // namespace

CaptureNotices::CaptureNotices(AppSession& session) : m_session(session) {}

CaptureNotices::~CaptureNotices()
{
    cancel(m_deliveryFeedbackTask);
    cancel(m_recoveryDismissTask);
}

// ---- Delivery feedback

void CaptureNotices::showDeliveryFeedback(HUDDeliveryFeedback feedback)
{
    cancel(m_deliveryFeedbackTask);
    // Feedback without a timer gets a new token too, so a dismissal left from earlier feedback can
    // no longer match.
    const QUuid token = QUuid::createUuid();
    m_deliveryFeedbackToken = token;
    m_session.setHudDeliveryFeedback(feedback);
    m_session.updateHUD();
    if (feedback != HUDDeliveryFeedback::deliveredRawFallback)
        return;
    const SessionTask task = SessionTask::make();
    // The handle is stored before the call because a QCoro task starts running at once and clears
    // this member when it finishes.
    m_deliveryFeedbackTask = task;
    dismissDeliveryFeedbackAfterDelay(QPointer<AppSession>(&m_session), rawFallbackFeedbackDuration, token, task);
}

void CaptureNotices::clearHUDDeliveryFeedback()
{
    cancel(m_deliveryFeedbackTask);
    m_deliveryFeedbackToken.reset();
    m_session.setHudDeliveryFeedback(std::nullopt);
}

QCoro::Task<> CaptureNotices::dismissDeliveryFeedbackAfterDelay(QPointer<AppSession> session,
                                                                std::chrono::milliseconds delay, QUuid token,
                                                                SessionTask task)
{
    // The session is used before any check here, so callers must pass a live one; the null test
    // matters only after the sleep.
    co_await sleepQuietly(session->clock(), delay, task.token);
    if (!session || task.token.isCancelled())
        co_return;
    CaptureNotices& notices = session->captureNotices();
    if (notices.m_deliveryFeedbackToken != token)
        co_return;
    session->setHudDeliveryFeedback(std::nullopt);
    notices.m_deliveryFeedbackToken.reset();
    // The handle is dropped without a cancel, as this coroutine is the task it refers to.
    notices.m_deliveryFeedbackTask.reset();
    session->updateHUD();
}

// ---- Recovery notice

QString CaptureNotices::recoveryMessage(bool copied)
{
    return copied ? key(QT_TRANSLATE_NOOP("Localizable", "内容已复制到剪贴板"))
                  : key(QT_TRANSLATE_NOOP("Localizable", "未能复制到剪贴板，可点“再次复制”重试"));
}

void CaptureNotices::presentRecovery(RecoveryPresentation presentation)
{
    cancel(m_recoveryDismissTask);
    // The session gets its copy first, since the presentation is moved into the coroutine below.
    m_session.setRecoveryPresentation(presentation);
    const SessionTask task = SessionTask::make();
    m_recoveryDismissTask = task;
    dismissRecoveryAfterDelay(QPointer<AppSession>(&m_session), std::move(presentation), task);
}

void CaptureNotices::clearRecoveryForNewCapture()
{
    cancel(m_recoveryDismissTask);
    m_session.setRecoveryPresentation(std::nullopt);
}

void CaptureNotices::dismissRecoveryPresentation()
{
    clearRecoveryForNewCapture();
    // Only a failed phase is reset. Closing the notice in another phase, such as listening, leaves
    // that capture's phase and transcript untouched.
    if (m_session.phase() == CapturePhase::failed) {
        m_session.setPhase(CapturePhase::idle);
        m_session.setCaptureError(std::nullopt);
        m_session.setPartialTranscript(QString());
    }
    m_session.updateHUD();
}

QCoro::Task<> CaptureNotices::dismissRecoveryAfterDelay(QPointer<AppSession> session,
                                                        RecoveryPresentation presentation, SessionTask task)
{
    co_await sleepQuietly(session->clock(), recoveryNoticeDuration, task.token);
    if (!session || task.token.isCancelled())
        co_return;
    const std::optional<RecoveryPresentation>& shown = session->recoveryPresentation();
    if (!shown || shown->id != presentation.id)
        co_return;
    // This also cancels the task now running, which changes nothing because its last token check
    // has passed.
    session->captureNotices().dismissRecoveryPresentation();
}

void CaptureNotices::copyRecoveryTextAgain()
{
    // The coroutine takes the presentation by value, so the notice may be replaced or closed while
    // the copy is pending.
    if (const std::optional<RecoveryPresentation>& shown = m_session.recoveryPresentation())
        copyRecoveryText(QPointer<AppSession>(&m_session), *shown);
}

QCoro::Task<> CaptureNotices::copyRecoveryText(QPointer<AppSession> session, RecoveryPresentation presentation)
{
    if (!session)
        co_return;
    const std::shared_ptr<RecoveryTextCopying> copier = session->dependencies().recoveryText;
    std::exception_ptr failure;
    try {
        co_await copier->copyForRecovery(presentation.text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!session)
        co_return;
    if (failure) {
        session->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "复制失败"))));
        co_return;
    }
    // The text is on the clipboard now: a notice that said it was not says so no longer.
    std::optional<RecoveryPresentation> shown = session->recoveryPresentation();
    // The edit is made on a copy and written back under the same id. Calling presentRecovery
    // instead would restart the countdown; this way a copy finished after 3 of the 8 seconds
    // leaves 5 to run.
    if (shown && shown->id == presentation.id && !shown->copied) {
        shown->copied = true;
        shown->message = session->localizedText(recoveryMessage(true));
        session->setRecoveryPresentation(std::move(shown));
    }
}

// ---- Paste of a given text

void CaptureNotices::pasteText(QString text)
{
    if (text.isEmpty())
        return;
    deliverText(QPointer<AppSession>(&m_session), std::move(text));
}

QCoro::Task<> CaptureNotices::deliverText(QPointer<AppSession> session, QString text)
{
    if (!session)
        co_return;
    // A copy of the dependencies keeps the services usable while delivery waits, whatever happens
    // to the session.
    const AppDependencies dependencies = session->dependencies();
    std::exception_ptr failure;
    try {
        const CapturedContext context = co_await dependencies.context->captureCurrentContext();
        if (!session)
            co_return;
        // Throwing inside the try sends a secure field down the same reporting path as a failed
        // delivery, before any text is handed over.
        if (context.isSecureField)
            throw SovriError::secureField();
        co_await dependencies.textDelivery->deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent);
    } catch (...) {
        failure = std::current_exception();
    }
    if (session && failure)
        session->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "文本写入失败"))));
}

// ---- Delivery probe

void CaptureNotices::deliveryProbeArrived(std::shared_ptr<QObject>& registration)
{
    if (!registration)
        return;
    // The registration is used up even when the last result is empty and pasteText therefore does
    // nothing.
    registration.reset();
    pasteText(m_session.lastResult());
}

}  // namespace sovri
