#pragma once

#include "app/session/SessionHelpers.h"
#include "app/session/SessionTask.h"
#include "core/async/EventStream.h"
#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include <QList>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

class AppSession;

// The user-interface end of the shortcut monitor: one consumer takes the session's trigger stream
// in order, drops what is stale (an older dispatch epoch, a shortcut being recorded, a definition no
// longer configured) and dispatches the rest to the capture controller. While a cancelled or
// failed capture is cleaned up, capture triggers wait in a short queue in which a press and its
// counterpart cancel out.
class HotkeyTriggerQueue {
public:
    explicit HotkeyTriggerQueue(AppSession& session);
    HotkeyTriggerQueue(const HotkeyTriggerQueue&) = delete;
    HotkeyTriggerQueue& operator=(const HotkeyTriggerQueue&) = delete;
    ~HotkeyTriggerQueue();

    // Takes the session's trigger stream and starts the consumer; later calls do nothing.
    void startConsuming();
    bool isConsuming() const { return m_consumerTask.has_value(); }

    // Whether the trigger still belongs to a configured shortcut: by the definition's id, or by the
    // id of its normalised copy (Fn as a modifier bit, a modifier key folded into the modifiers,
    // hold or toggle), which is what the monitor reports for such definitions. Cancel always is.
    static bool isDefinitionCurrent(const HotkeyTrigger& trigger, const QList<HotkeyDefinition>& definitions);
    static HotkeyDefinition normalizedDefinition(const HotkeyDefinition& definition);

    // By the trigger's action (nothing while a shortcut is recorded). The cancel of a screen lock
    // keeps a capture whose speech is already processed, undelivered, instead of cancelling it.
    void dispatch(const HotkeyTrigger& trigger);
    // Start, finish or cancel by the activation style, the gesture phase and the capture state;
    // queued instead while a capture is being cleaned up.
    void handle(const HotkeyTrigger& trigger, CaptureMode mode);

    // The triggers kept during a cleanup, oldest first.
    const QList<PendingCaptureHotkey>& pending() const { return m_pending; }
    void queuePending(const HotkeyTrigger& trigger, CaptureMode mode);
    void clearPending() { m_pending.clear(); }
    QList<PendingCaptureHotkey> takePending() { return std::exchange(m_pending, {}); }

private:
    static QCoro::Task<> consume(QPointer<AppSession> self, EventStream<QueuedHotkeyTrigger> stream,
                                 SessionTask task);

    AppSession& m_session;
    QList<PendingCaptureHotkey> m_pending;
    std::optional<SessionTask> m_consumerTask;
};

}  // namespace sovri
