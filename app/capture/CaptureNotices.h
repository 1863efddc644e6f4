#pragma once

#include "app/session/SessionEnums.h"
#include "app/session/SessionHelpers.h"
#include "app/session/SessionTask.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace sovri {

class AppSession;

// The HUD's two timed notices (the delivery feedback and the recovery notice) with their
// dismissals, the recovery notice's actions, the paste of a given text into the focused field and
// what the delivery probe's arrival does.
// One per session, owned by it (AppSession::captureNotices()); user-interface thread only.
//
// A newer notice always survives the timer of an older one: showing a notice cancels the previous
// dismissal, a dismissal checks its cancellation after its sleep, and it still compares its token
// (feedback) or presentation id (recovery) with the notice shown now.
class CaptureNotices final {
public:
    static constexpr std::chrono::milliseconds rawFallbackFeedbackDuration{2000};
    static constexpr std::chrono::milliseconds recoveryNoticeDuration{8000};

    explicit CaptureNotices(AppSession& session);
    CaptureNotices(const CaptureNotices&) = delete;
    CaptureNotices& operator=(const CaptureNotices&) = delete;
    // Cancels the pending dismissals.
    ~CaptureNotices();

    // ---- Delivery feedback
    // New token; `delivered` stays until cleared, `deliveredRawFallback` is dismissed after 2 s.
    void showDeliveryFeedback(HUDDeliveryFeedback feedback);
    // The capture start's and the cancel's clearing: no dismissal, token or feedback; the HUD is
    // not updated (the caller does).
    void clearHUDDeliveryFeedback();
    const std::optional<QUuid>& deliveryFeedbackToken() const { return m_deliveryFeedbackToken; }

    // ---- Recovery notice
    // Shows `presentation` and starts its 8-second dismissal, cancelling the previous one.
    void presentRecovery(RecoveryPresentation presentation);
    // The capture start's clearing: no dismissal, no notice; the phase is left alone and the HUD
    // not updated.
    void clearRecoveryForNewCapture();
    // The close button and the timer: no notice; a failed phase becomes idle without its message.
    void dismissRecoveryPresentation();
    // Copies the shown notice's text again, in a task nobody keeps; nothing without a notice.
    void copyRecoveryTextAgain();
    // Copies `presentation`'s text to the clipboard. Success marks the notice shown now (when it
    // is still this one) as copied; a failure goes to currentError with the prefix "复制失败".
    static QCoro::Task<> copyRecoveryText(QPointer<AppSession> session, RecoveryPresentation presentation);
    // The notice's message for its copy state.
    static QString recoveryMessage(bool copied);

    // ---- Paste of a given text
    // An empty text does nothing; otherwise deliverText in a task nobody keeps.
    void pasteText(QString text);
    // Into the field focused now (never re-activating another application); a secure field or a
    // failed delivery goes to currentError with the prefix "文本写入失败". No history, no HUD, no
    // lastResult.
    static QCoro::Task<> deliverText(QPointer<AppSession> session, QString text);

    // ---- Delivery probe
    // The probe's signal arrived, with the session's registration: the first arrival drops the
    // registration (later signals find none) and pastes the last result; without one, nothing.
    void deliveryProbeArrived(std::shared_ptr<QObject>& registration);

private:
    static QCoro::Task<> dismissDeliveryFeedbackAfterDelay(QPointer<AppSession> session,
                                                           std::chrono::milliseconds delay, QUuid token,
                                                           SessionTask task);
    static QCoro::Task<> dismissRecoveryAfterDelay(QPointer<AppSession> session, RecoveryPresentation presentation,
                                                   SessionTask task);

    AppSession& m_session;
    std::optional<QUuid> m_deliveryFeedbackToken;
    std::optional<SessionTask> m_deliveryFeedbackTask;
    std::optional<SessionTask> m_recoveryDismissTask;
};

}  // namespace sovri
