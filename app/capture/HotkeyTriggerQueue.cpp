// g++ 12 at -O3 takes the moved-from optional<QString> in the trigger stream's coroutine frame for
// uninitialised, a false positive; the pragma must come before the stream's header.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "app/capture/HotkeyTriggerQueue.h"

#include "app/capture/CaptureController.h"
#include "app/session/AppSession.h"
#include "core/model/hotkeys/HotkeySignature.h"

namespace sovri {

HotkeyTriggerQueue::HotkeyTriggerQueue(AppSession& session) : m_session(session) {}

HotkeyTriggerQueue::~HotkeyTriggerQueue()
{
    // The consumer waits in the stream; cancelling lets it end at the next turn of the event loop.
    if (m_consumerTask)
        m_consumerTask->cancel();
}

// Starts the consumer once; later calls return early. If the session has no stream to give, no
// task is stored and a later call can try again.
void HotkeyTriggerQueue::startConsuming()
{
    if (m_consumerTask)
        return;
    std::optional<EventStream<QueuedHotkeyTrigger>> stream = m_session.takeHotkeyTriggerStream();
    if (!stream)
        return;
    const SessionTask task = SessionTask::make();
    m_consumerTask = task;
    consume(&m_session, std::move(*stream), task);
}

// Handles one trigger at a time in stream order, since dispatch returns before the next is
// awaited. A stream that fails or ends stops the consumer, while an outdated trigger is merely
// skipped.
QCoro::Task<> HotkeyTriggerQueue::consume(QPointer<AppSession> self, EventStream<QueuedHotkeyTrigger> stream,
                                          SessionTask task)
{
    for (;;) {
        std::optional<QueuedHotkeyTrigger> queued;
        try {
            queued = co_await stream.next(task.token);
        } catch (...) {
            co_return;
        }
        if (!queued || !self || task.token.isCancelled())
            co_return;
        // Tested now, not when the monitor pushed: the state may have changed in between.
        if (queued->dispatchEpoch != self->hotkeyDispatchEpoch() || self->isShortcutConfigurationActive())
            continue;
        // The shortcut may have been removed or redefined while its trigger waited in the stream.
        if (!isDefinitionCurrent(queued->trigger, self->preferences().hotkeys))
            continue;
        self->capture().hotkeyTriggers().dispatch(queued->trigger);
    }
}

// Brings a definition to one form, so that different spellings of the same shortcut can be
// compared. It works on a copy and leaves the stored preferences unchanged.
HotkeyDefinition HotkeyTriggerQueue::normalizedDefinition(const HotkeyDefinition& definition)
{
    HotkeyDefinition copy = definition;
    if (copy.usesFunctionKey)
        copy.modifiers |= ModifierFlag::function;
    if (copy.keyCode) {
        // A key that is itself a modifier moves from the key code to the modifier flags, which
        // leaves the key code empty.
        if (const std::optional<quint64> flag = modifierFlagForKeyCode(*copy.keyCode)) {
            copy.keyCode.reset();
            copy.modifiers |= *flag;
        }
    }
    copy.activation = resolved(copy.activation);
    return copy;
}

// Sees the trigger's original action, because dispatch turns hands-free actions into plain ones
// only afterwards.
bool HotkeyTriggerQueue::isDefinitionCurrent(const HotkeyTrigger& trigger, const QList<HotkeyDefinition>& definitions)
{
    // Cancel must work whatever shortcuts are configured, so it needs no matching definition.
    if (trigger.action() == HotkeyAction::cancel)
        return true;
    if (!trigger.definitionID())
        return false;
    // Only hold against not hold is compared. A hold trigger is dropped once its shortcut has
    // become a toggle, even if the action is the same.
    const bool holds = trigger.activation() == ShortcutActivation::hold;
    for (const HotkeyDefinition& definition : definitions) {
        if (definition.action != trigger.action() || (definition.activation == ShortcutActivation::hold) != holds)
            continue;
        // A trigger may carry the id of the stored or of the normalized definition; either one
        // matches.
        if (definition.id() == *trigger.definitionID() || normalizedDefinition(definition).id() == *trigger.definitionID())
            return true;
    }
    return false;
}

namespace {

// A hands-free shortcut acts as a toggle of its plain action, timed from its handling.
HotkeyTrigger asToggle(const HotkeyTrigger& trigger, HotkeyAction action)
{
    return HotkeyTrigger(action, ShortcutActivation::toggle, trigger.phase(), trigger.definitionID());
}

}  // namespace

void HotkeyTriggerQueue::dispatch(const HotkeyTrigger& trigger)
{
    if (m_session.isShortcutConfigurationActive())
        return;
    // Pasting and cancelling act on the press alone, whereas handle gets both phases because a
    // held shortcut needs its release.
    const bool began = trigger.phase() == HotkeyGesturePhase::began;
    switch (trigger.action()) {
    case HotkeyAction::dictate:
        handle(trigger, CaptureMode::dictation);
        break;
    case HotkeyAction::translate:
        handle(trigger, CaptureMode::translation);
        break;
    case HotkeyAction::dictateHandsFree:
        handle(asToggle(trigger, HotkeyAction::dictate), CaptureMode::dictation);
        break;
    case HotkeyAction::translateHandsFree:
        handle(asToggle(trigger, HotkeyAction::translate), CaptureMode::translation);
        break;
    case HotkeyAction::ask:
    case HotkeyAction::askHandsFree:
        break;
    case HotkeyAction::pasteLastResult:
        if (began)
            m_session.pasteText(m_session.lastResult());
        break;
    case HotkeyAction::cancel:
        if (!began)
            break;
        // While the session is cleaning, cancel only drops the queued presses. Otherwise it
        // cancels a capture in progress, except that a secure-input cancel first tries
        // withholdDelivery and leaves the capture running when that returns true.
        if (m_session.isCleaningCapture())
            m_pending.clear();
        else if (m_session.isCaptureInProgress()
                 && !(trigger.isSecureInputCancel() && m_session.capture().withholdDelivery()))
            m_session.capture().cancelCapture(false);
        break;
    }
}

// Turns a press or release into a start or a toggle of the capture. A hold starts on the press and
// ends on the release; other activations act on the press alone.
void HotkeyTriggerQueue::handle(const HotkeyTrigger& trigger, CaptureMode mode)
{
    if (m_session.isCleaningCapture()) {
        // Releases go there as well, so that they can take back a queued press.
        queuePending(trigger, mode);
        return;
    }
    CaptureController& capture = m_session.capture();
    // These values describe the state before the trigger acts; startCapture can change it, which
    // is why the hold branch asks again after its call.
    const bool inProgress = m_session.isCaptureInProgress();
    const bool sameMode = m_session.activeMode() == mode;
    const bool began = trigger.phase() == HotkeyGesturePhase::began;

    if (trigger.activation() == ShortcutActivation::hold) {
        if (began && !inProgress) {
            // Recorded before the start because abandonStart resets it: set afterwards, it could
            // outlast a start already given up.
            capture.setActiveHotkeyOrigin(HotkeyCaptureOrigin{trigger.definitionID(), mode});
            capture.startCapture(mode, false, false, trigger.pressedAt());
            if (!m_session.isCaptureInProgress())
                capture.setActiveHotkeyOrigin(std::nullopt);
        } else if (began && sameMode && m_session.isHandsFreeCapture()) {
            // Made hands-free from the HUD: the next press of the held shortcut finishes it.
            capture.setActiveHotkeyOrigin(std::nullopt);
            // With the origin cleared, the release that follows this press matches nothing and has
            // no effect.
            capture.toggleCapture(mode);
        } else if (!began) {
            const std::optional<HotkeyCaptureOrigin>& origin = capture.activeHotkeyOrigin();
            // Only the shortcut that started the capture may end it. If A is held for dictation
            // and B, another hold shortcut for dictation, is pressed and released, B's release
            // fails on the id and A's still ends the capture.
            if (origin && origin->definitionID == trigger.definitionID() && origin->mode == mode && sameMode) {
                capture.setActiveHotkeyOrigin(std::nullopt);
                // Once listening is over, the release only clears the origin and leaves the later
                // phases undisturbed.
                if (m_session.isStartingCapture() || m_session.phase() == CapturePhase::listening)
                    capture.toggleCapture(mode);
            }
        }
        return;
    }

    if (!began)
        return;
    if (!inProgress) {
        capture.setActiveHotkeyOrigin(std::nullopt);
        capture.startCapture(mode, true, mode == CaptureMode::dictation && m_session.preferences().quickDictateEnabled,
                             trigger.pressedAt());
    } else if (sameMode) {
        // Reached only for the mode already running; pressing a translation toggle during a
        // dictation does nothing.
        capture.setActiveHotkeyOrigin(std::nullopt);
        capture.toggleCapture(mode);
    }
}

// Keeps m_pending down to the presses still in effect: at most one toggle per action and mode, and
// at most one hold per shortcut.
void HotkeyTriggerQueue::queuePending(const HotkeyTrigger& trigger, CaptureMode mode)
{
    const bool began = trigger.phase() == HotkeyGesturePhase::began;
    const auto heldPressOfSameShortcut = [&](const PendingCaptureHotkey& entry) {
        return entry.mode == mode && entry.trigger.action() == trigger.action()
            && entry.trigger.activation() == ShortcutActivation::hold
            && entry.trigger.definitionID() == trigger.definitionID();
    };

    if (trigger.activation() != ShortcutActivation::hold) {
        if (!began)
            return;
        // Two presses of a toggle cancel out.
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            const PendingCaptureHotkey& entry = m_pending.at(i);
            // The definition id is left out on purpose of the match: a hands-free shortcut arrives
            // here as a plain toggle, so it cancels out a queued toggle of the same action from
            // another shortcut. Three presses leave one entry.
            if (entry.mode == mode && entry.trigger.action() == trigger.action()
                && entry.trigger.activation() != ShortcutActivation::hold) {
                // Returns at once, since the removal invalidates the entry and shifts the indexes.
                m_pending.removeAt(i);
                return;
            }
        }
        m_pending.append({trigger, mode});
        return;
    }

    if (began) {
        // A repeated press without a release in between is queued once.
        if (std::none_of(m_pending.cbegin(), m_pending.cend(), heldPressOfSameShortcut))
            m_pending.append({trigger, mode});
        return;
    }
    // A release takes its press with it and is not queued itself.
    m_pending.removeIf(heldPressOfSameShortcut);
}

}  // namespace sovri
