/*
 * Turns raw key, modifier and pointer events into began, ended and cancel triggers, and tells the
 * caller which events to swallow. handleEvent deals with secure input first, then lets one process
 * method change the state and fill a ProcessingResult; applyProcessingResult sets the timer and
 * calls the handler afterwards. A modifier-only shortcut is first pending, because a key may still
 * follow, and becomes active by timer, by release or by a larger combination. Claimed keys are
 * those whose later events are swallowed too. m_lock guards the definitions and the handler alone,
 * so events, polls and timer callbacks must not overlap.
 */
#include "linux/hotkeys/HotkeyGestureMachine.h"

namespace sovri {

namespace {

using Result = HotkeyGestureMachine::ProcessingResult;

quint64 masked(quint64 flags) { return flags & HotkeyGestureMachine::modifierMask; }

// No key of the stored key space: a pointer button, which no definition names.
constexpr qint64 pointerKeyCode = -1;

// The activation is passed in and not read from the definition, and pressedAt is the time of the
// key press, which for a held modifier lies before the moment the trigger is sent.
HotkeyTrigger beganTrigger(const HotkeyDefinition& definition, ShortcutActivation activation,
                           std::optional<HotkeyTrigger::Instant> pressedAt)
{
    return HotkeyTrigger(definition.action, activation, HotkeyGesturePhase::began, definition.id(), pressedAt);
}

// Carries hold as a fixed value because a toggle shortcut has no end: callers reach this for hold
// definitions alone.
HotkeyTrigger endedTrigger(const HotkeyDefinition& definition)
{
    return HotkeyTrigger(definition.action, ShortcutActivation::hold, HotkeyGesturePhase::ended, definition.id());
}

bool isHold(const HotkeyDefinition& definition) { return definition.activation == ShortcutActivation::hold; }

// More bits than before and all of the old ones.
bool isAdded(quint64 oldFlags, quint64 newFlags)
{
    // From 0b01 to 0b11 is an addition; from 0b01 to 0b10 is neither an addition nor a removal,
    // and callers treat it as a third case.
    return newFlags != oldFlags && (newFlags & oldFlags) == oldFlags;
}

bool isRemoved(quint64 oldFlags, quint64 newFlags)
{
    return newFlags != oldFlags && (newFlags & oldFlags) == newFlags;
}

}  // namespace

// An empty result means a regular key. The processing methods branch on this, so a code that has a
// flag never reaches the matching of regular keys.
std::optional<quint64> HotkeyGestureMachine::modifierFlag(qint64 keyCode)
{
    // 179 is the other function key code of the stored key space.
    if (keyCode == 179)
        return ModifierFlag::function;
    return modifierFlagForKeyCode(keyCode);
}

HotkeyTrigger HotkeyGestureMachine::cancelTrigger()
{
    return HotkeyTrigger(HotkeyAction::cancel, ShortcutActivation::toggle, HotkeyGesturePhase::began);
}

// Brings definitions to the form the matching expects: a shortcut whose key is itself a modifier
// loses its key code and gains that key's flag. Left as it was it could never fire, since modifier
// keys are matched by flags and not by code.
QList<HotkeyDefinition> HotkeyGestureMachine::normalized(const QList<HotkeyDefinition>& definitions)
{
    QList<HotkeyDefinition> result;
    result.reserve(definitions.size());
    for (HotkeyDefinition definition : definitions) {
        if (definition.usesFunctionKey)
            definition.modifiers |= ModifierFlag::function;
        if (definition.keyCode) {
            if (const auto flag = modifierFlag(*definition.keyCode)) {
                definition.keyCode.reset();
                definition.modifiers |= *flag;
            }
        }
        result.append(std::move(definition));
    }
    return result;
}

HotkeyGestureMachine::HotkeyGestureMachine(const QList<HotkeyDefinition>& definitions,
                                           std::chrono::nanoseconds modifierHoldDelay, Platform platform)
    : m_modifierHoldDelay(modifierHoldDelay), m_platform(std::move(platform)), m_definitions(normalized(definitions))
{
}

HotkeyGestureMachine::~HotkeyGestureMachine() = default;

void HotkeyGestureMachine::setHandler(Handler handler)
{
    std::lock_guard guard(m_lock);
    m_handler = std::move(handler);
}

QList<HotkeyDefinition> HotkeyGestureMachine::definitions() const
{
    std::lock_guard guard(m_lock);
    return m_definitions;
}

void HotkeyGestureMachine::update(const QList<HotkeyDefinition>& definitions)
{
    // The stored list is normalized, so the new one must be too before the comparison. An equal
    // list changes nothing and leaves a shortcut in progress running.
    const QList<HotkeyDefinition> list = normalized(definitions);
    {
        std::lock_guard guard(m_lock);
        if (list == m_definitions)
            return;
    }
    // The triggers are worked out before the reset, which wipes the state they depend on, and
    // delivered last, so that a handler asking for definitions() already gets the new list.
    const QList<HotkeyTrigger> triggers = cancellationTriggers();
    resetTransientState();
    {
        std::lock_guard guard(m_lock);
        m_definitions = list;
    }
    deliver(triggers);
}

void HotkeyGestureMachine::observationInterrupted()
{
    const QList<HotkeyTrigger> triggers = cancellationTriggers();
    resetTransientState();
    deliver(triggers);
}

// Forgets keys and gestures at once and delivers nothing, unlike observationInterrupted, which
// cancels a running shortcut and waits for held keys to be released. Definitions and handler stay.
void HotkeyGestureMachine::clear()
{
    clearGestureState();
    m_secureInputObserved = false;
}

// MARK: events

bool HotkeyGestureMachine::handleEvent(const Event& event)
{
    if (m_platform.secureInputCheck()) {
        std::optional<HotkeyTrigger> trigger;
        // One cancel is sent for each spell of secure input: pollSecureInput sets the same flag,
        // so whichever notices first sends it. It is delivered after the event is processed, when
        // the key sets are up to date.
        if (!m_secureInputObserved) {
            m_secureInputObserved = true;
            m_secureInputRecoveryPending = false;
            resetTransientState();
            trigger = HotkeyTrigger::secureInputCancel();
        }
        const bool swallow = processSecureInputEvent(event);
        if (trigger)
            deliver(*trigger);
        return swallow;
    }

    bool swallow = false;
    // The first event after secure input only repairs the state here and then goes through normal
    // processing below, so a new press can still start a shortcut.
    if (m_secureInputObserved || m_secureInputRecoveryPending)
        swallow = resynchroniseAfterSecureInput(event);

    // Set before processing, since the began triggers and the pending modifier take their press
    // time from it.
    m_currentEventAt = m_platform.now();
    ProcessingResult result;
    switch (event.type) {
    case EventType::keyDown: result = processKeyDown(event.keyCode, event.flags, event.autorepeat); break;
    case EventType::keyUp: result = processKeyUp(event.keyCode, event.flags); break;
    case EventType::flagsChanged:
        result = processFlagsChanged(event.keyCode, event.flags, event.physical, false);
        break;
    // Ctrl+click is not Ctrl alone: the button counts as a key that matches no shortcut.
    case EventType::pointerDown: result = processKeyDown(pointerKeyCode, event.flags, false); break;
    case EventType::other: break;
    }
    applyProcessingResult(result);
    return swallow || result.suppressEvent;
}

Result HotkeyGestureMachine::processKeyDown(qint64 keyCode, quint64 flags, bool autorepeat)
{
    // Some events report a modifier as an ordinary key press. A claimed one is swallowed without
    // touching the state, which covers its repeats; otherwise it is handled as a change of flags.
    if (modifierFlag(keyCode)) {
        if (m_claimedModifierKeyCodes.contains(keyCode)) {
            Result result;
            result.suppressEvent = true;
            return result;
        }
        return processFlagsChanged(keyCode, flags, PhysicalState::down, false);
    }

    m_currentModifierFlags = masked(flags);

    // Escape is tested before matching and before the drain, so it cannot serve as a shortcut's
    // key and works while other keys are being drained. A cancel goes out even when no shortcut is
    // running, and the event itself is not swallowed.
    if (keyCode == escapeKeyCode) {
        QList<HotkeyTrigger> triggers = cancellationTriggers();
        resetTransientState();
        Result result;
        result.triggers = triggers.isEmpty() ? QList<HotkeyTrigger>{cancelTrigger()} : triggers;
        return result;
    }

    Result result;
    // Repeats of a held shortcut key end here: swallowed like the first press, with no second
    // trigger.
    if (m_claimedModifierKeyCodes.contains(keyCode) || m_claimedKeyCodes.contains(keyCode)) {
        result.suppressEvent = true;
        return result;
    }
    // After a reset with keys still down, nothing may start until they are released; the key
    // passes through to the program.
    if (m_physicalDrainRequested)
        return result;

    // A repeat never matches, so holding V and then adding Ctrl does not fire Ctrl+V. It still
    // counts as a key below and ends a pending or active modifier.
    const std::optional<HotkeyDefinition> match = autorepeat ? std::nullopt : matchingKeyDefinition(keyCode, flags);
    // A key during the wait shows the modifier was part of a combination. With Ctrl alone as a
    // shortcut, Ctrl+C drops the pending Ctrl and no trigger is sent for it. The block stops the
    // modifiers still held from starting another shortcut.
    if (m_pendingModifierDefinition) {
        m_pendingModifierDefinition.reset();
        m_pendingModifierPressedAt.reset();
        m_modifierSequenceBlocked = m_currentModifierFlags != 0;
        result.timerDirective = ProcessingResult::Cancel{};
        if (match)
            activateKeyDefinition(keyCode, *match, result);
    } else if (m_activeModifierDefinition) {
        // The active modifier has already sent its began, so it must be cancelled before the began
        // of the matching key shortcut is added.
        result.triggers.append(cancelTrigger());
        m_activeModifierDefinition.reset();
        m_modifierSequenceBlocked = m_currentModifierFlags != 0;
        if (match) {
            activateKeyDefinition(keyCode, *match, result);
            result.upgradeContinuation = ProcessingResult::Regular{keyCode, *match};
        }
    } else if (match) {
        activateKeyDefinition(keyCode, *match, result);
    }
    return result;
}

Result HotkeyGestureMachine::processKeyUp(qint64 keyCode, quint64 flags)
{
    if (!modifierFlag(keyCode)) {
        Result result;
        // remove() returns true when the key was claimed, so a release is swallowed if its press
        // was. For a toggle shortcut that is all that happens here.
        result.suppressEvent = m_claimedKeyCodes.remove(keyCode);
        if (const auto active = m_activeKeyDefinitions.find(keyCode); active != m_activeKeyDefinitions.end()) {
            // Copied before the erase, which invalidates the iterator.
            const HotkeyDefinition definition = active.value();
            m_activeKeyDefinitions.erase(active);
            if (isHold(definition))
                result.triggers.append(endedTrigger(definition));
        }
        settlePhysicalDrain();
        return result;
    }

    // Read before processFlagsChanged, which may clear the ownership and the claims on the last
    // release; the answer would then be lost and the release would reach the program.
    const bool claimedBefore = m_modifierSequenceOwned || m_claimedModifierKeyCodes.contains(keyCode);
    m_pressedModifierKeyCodes.remove(keyCode);
    Result result = processFlagsChanged(keyCode, flagsWithoutReleasedKey(keyCode, flags), PhysicalState::up, true);
    result.suppressEvent = result.suppressEvent || claimedBefore;
    return result;
}

// Works out the flags after a key-up whose event may still carry the bit of the released key. If
// two keys share a flag and both are down, releasing the first keeps the bit and releasing the
// second clears it. The code must be a modifier's, and the caller must already have removed it
// from the pressed set.
quint64 HotkeyGestureMachine::flagsWithoutReleasedKey(qint64 keyCode, quint64 flags) const
{
    const quint64 flag = *modifierFlag(keyCode);
    for (const qint64 pressed : m_pressedModifierKeyCodes) {
        if (modifierFlag(pressed) == flag)
            return masked(flags);
    }
    return masked(flags) & ~flag;
}

Result HotkeyGestureMachine::processFlagsChanged(qint64 keyCode, quint64 flags, PhysicalState physical,
                                                 bool releasing)
{
    const quint64 oldFlags = m_currentModifierFlags;
    const quint64 newFlags = masked(flags);
    Result result;

    const bool claimedBefore = m_modifierSequenceOwned || m_claimedModifierKeyCodes.contains(keyCode);
    const std::optional<quint64> keyFlag = modifierFlag(keyCode);
    if (keyFlag) {
        // The flag alone decides when the event does not tell the key's physical state; an
        // explicit up wins over a set flag.
        if ((flags & *keyFlag) && physical != PhysicalState::up)
            m_pressedModifierKeyCodes.insert(keyCode);
        else
            m_pressedModifierKeyCodes.remove(keyCode);
        // Once a shortcut owns the sequence, each further modifier pressed is claimed, so that its
        // release is swallowed as well.
        if (m_modifierSequenceOwned && m_pressedModifierKeyCodes.contains(keyCode))
            m_claimedModifierKeyCodes.insert(keyCode);
    }

    // Happens, for example, when a second key with the same flag goes down: no gesture changes,
    // only the ownership may end.
    if (newFlags == oldFlags) {
        releaseModifierOwnershipIfIdle(newFlags, releasing);
        result.suppressEvent = claimedBefore;
        return result;
    }

    m_currentModifierFlags = newFlags;

    // While draining, flags and keys are tracked but no trigger is made. settlePhysicalDrain may
    // drop the ownership, which is why claimedBefore is part of the answer.
    if (m_physicalDrainRequested) {
        settlePhysicalDrain();
        result.suppressEvent = claimedBefore || m_modifierSequenceOwned;
        if (m_pressedModifierKeyCodes.isEmpty() && (newFlags == 0 || releasing))
            releaseModifierOwnership();
        return result;
    }

    const bool added = isAdded(oldFlags, newFlags);
    const bool removed = isRemoved(oldFlags, newFlags);

    // An active hold ends as soon as the flags differ from its own. With 0b01 active, going to
    // 0b11 cancels it and begins the shortcut for 0b11 if there is one; going to 0 sends ended;
    // growing to flags without a shortcut, or swapping modifiers, sends cancel.
    if (m_activeModifierDefinition && masked(m_activeModifierDefinition->modifiers) != newFlags) {
        const HotkeyDefinition active = *m_activeModifierDefinition;
        m_activeModifierDefinition.reset();
        const std::optional<HotkeyDefinition> upgrade = added ? matchingModifierDefinition(newFlags) : std::nullopt;
        if (upgrade) {
            result.triggers.append(cancelTrigger());
            activateModifierDefinition(*upgrade, result);
        } else if (removed) {
            result.triggers.append(endedTrigger(active));
            m_modifierSequenceBlocked = newFlags != 0;
        } else {
            result.triggers.append(cancelTrigger());
            m_modifierSequenceBlocked = newFlags != 0;
        }
    } else if (m_pendingModifierDefinition && masked(m_pendingModifierDefinition->modifiers) != newFlags) {
        const HotkeyDefinition pending = *m_pendingModifierDefinition;
        const std::optional<Instant> pressedAt = m_pendingModifierPressedAt;
        m_pendingModifierDefinition.reset();
        m_pendingModifierPressedAt.reset();
        // Stops the wait for the old combination. If a larger hold shortcut takes over,
        // beginPendingModifier replaces this with a new schedule, and the full delay starts again.
        result.timerDirective = ProcessingResult::Cancel{};
        const std::optional<HotkeyDefinition> larger = added ? matchingModifierDefinition(newFlags) : std::nullopt;
        if (larger) {
            beginPendingModifier(*larger, result);
        } else if (isHold(pending)) {
            // A hold shortcut let go before its delay ran out has sent nothing, so nothing needs
            // to be ended or cancelled.
            m_modifierSequenceBlocked = newFlags != 0;
        } else if (removed && !m_modifierSequenceBlocked) {
            // A modifier-only toggle fires here, on release, because only then is it certain that
            // no key followed. Its time is that of the press.
            result.triggers.append(beganTrigger(pending, ShortcutActivation::toggle, pressedAt));
            m_modifierSequenceBlocked = newFlags != 0;
        } else {
            m_modifierSequenceBlocked = newFlags != 0;
        }
    } else if (newFlags == 0) {
        // With all modifiers up the block ends, and the next press may start a new sequence.
        m_modifierSequenceBlocked = false;
        result.suppressEvent = claimedBefore || m_modifierSequenceOwned;
        if (m_pressedModifierKeyCodes.isEmpty())
            releaseModifierOwnership();
        return result;
    } else {
        // A shortcut starts only while modifiers are being added. Releasing Alt from Ctrl+Alt
        // leaves Ctrl, and that must not start a shortcut on Ctrl alone.
        if (!m_modifierSequenceBlocked && (oldFlags == 0 || added) && keyFlag) {
            if (const auto definition = matchingModifierDefinition(newFlags)) {
                beginPendingModifier(*definition, result);
                // The claim further up ran before the sequence was owned, so the key that
                // completes the combination is claimed here.
                if (m_pressedModifierKeyCodes.contains(keyCode))
                    m_claimedModifierKeyCodes.insert(keyCode);
            }
        }
        result.suppressEvent = claimedBefore || m_modifierSequenceOwned;
        return result;
    }

    result.suppressEvent = claimedBefore || m_modifierSequenceOwned;
    if (m_pressedModifierKeyCodes.isEmpty() && newFlags == 0)
        releaseModifierOwnership();
    return result;
}

// MARK: matching and activation

std::optional<HotkeyDefinition> HotkeyGestureMachine::matchingKeyDefinition(qint64 keyCode, quint64 flags) const
{
    std::lock_guard guard(m_lock);
    for (const HotkeyDefinition& definition : m_definitions) {
        // The modifiers must be exactly equal: 0b11 held against 0b01 wanted leaves 0b10, which is
        // no match. If two definitions share a combination, the first in the list wins.
        if (definition.keyCode == keyCode && masked(flags ^ definition.modifiers) == 0)
            return definition;
    }
    return std::nullopt;
}

std::optional<HotkeyDefinition> HotkeyGestureMachine::matchingModifierDefinition(quint64 maskedFlags) const
{
    std::lock_guard guard(m_lock);
    for (const HotkeyDefinition& definition : m_definitions) {
        const quint64 modifiers = masked(definition.modifiers);
        // A definition with neither key nor modifiers is skipped, as it would otherwise match when
        // nothing is held.
        if (!definition.keyCode && modifiers != 0 && modifiers == maskedFlags)
            return definition;
    }
    return std::nullopt;
}

void HotkeyGestureMachine::activateKeyDefinition(qint64 keyCode, const HotkeyDefinition& definition, Result& result)
{
    // The claim outlives the trigger: it makes later repeats and the release of this key be
    // swallowed too. Only a hold shortcut is also remembered as active, because its release must
    // send ended.
    m_claimedKeyCodes.insert(keyCode);
    result.suppressEvent = true;
    result.triggers.append(beganTrigger(definition, definition.activation, m_currentEventAt));
    if (isHold(definition))
        m_activeKeyDefinitions.insert(keyCode, definition);
}

void HotkeyGestureMachine::beginPendingModifier(const HotkeyDefinition& definition, Result& result)
{
    m_pendingModifierDefinition = definition;
    m_pendingModifierPressedAt = m_currentEventAt;
    m_modifierSequenceOwned = true;
    // A toggle gets no timer, since it waits for the release. From here on the sequence is owned,
    // so its modifier events are swallowed.
    if (isHold(definition))
        result.timerDirective = ProcessingResult::Schedule{definition.id()};
}

// Begins a larger combination at once, without the delay, because the smaller one was already
// active. A toggle has nothing to wait for afterwards, so the sequence is blocked until the
// modifiers are released.
void HotkeyGestureMachine::activateModifierDefinition(const HotkeyDefinition& definition, Result& result)
{
    m_modifierSequenceOwned = true;
    result.timerDirective = ProcessingResult::Cancel{};
    result.triggers.append(beganTrigger(definition, definition.activation, m_currentEventAt));
    result.upgradeContinuation = ProcessingResult::Modifier{definition};
    if (isHold(definition))
        m_activeModifierDefinition = definition;
    else
        m_modifierSequenceBlocked = true;
}

std::optional<HotkeyTrigger> HotkeyGestureMachine::activatePendingModifier(const QString& definitionID)
{
    // The timer's condition is checked again when it fires: the same hold shortcut must still be
    // pending, with exactly its modifiers down and no block or drain. The press time is kept, so
    // the trigger tells when the user pressed and not when the delay ended.
    if (m_physicalDrainRequested || !m_pendingModifierDefinition || m_pendingModifierDefinition->id() != definitionID
        || !isHold(*m_pendingModifierDefinition)
        || masked(m_pendingModifierDefinition->modifiers) != m_currentModifierFlags || m_modifierSequenceBlocked)
        return std::nullopt;
    const std::optional<Instant> pressedAt = m_pendingModifierPressedAt;
    const HotkeyDefinition definition = *m_pendingModifierDefinition;
    m_pendingModifierDefinition.reset();
    m_pendingModifierPressedAt.reset();
    m_activeModifierDefinition = definition;
    return beganTrigger(definition, ShortcutActivation::hold, pressedAt);
}

// MARK: applying a result

void HotkeyGestureMachine::applyProcessingResult(const Result& result)
{
    // Comes before delivery, so that an outdated timer is already void when the handler runs.
    applyTimerDirective(result.timerDirective);
    if (!result.upgradeContinuation) {
        deliver(result.triggers);
        return;
    }
    if (result.triggers.isEmpty())
        return;
    // In an upgrade the first trigger is the cancel of the old shortcut. Its handler may call back
    // into the machine and reset it, so the state of the new shortcut is set again before its
    // began goes out.
    deliver(result.triggers.first());
    applyUpgradeContinuation(*result.upgradeContinuation);
    deliver(result.triggers.mid(1));
}

void HotkeyGestureMachine::applyTimerDirective(const Result::ModifierTimerDirective& directive)
{
    if (std::holds_alternative<Result::Cancel>(directive)) {
        cancelModifierTimer();
        return;
    }
    const auto* schedule = std::get_if<Result::Schedule>(&directive);
    if (!schedule)
        return;
    // Scheduled callbacks are not withdrawn; each keeps its number and does nothing if the counter
    // has moved on. One scheduled as 5 is void once a cancel has raised the counter to 6.
    const quint64 generation = ++m_modifierTimerGeneration;
    m_platform.schedule(m_modifierHoldDelay,
                        [this, lifetime = std::weak_ptr<int>(m_lifetime), generation, id = schedule->definitionID] {
                            // The lifetime is tested first, because a callback may run after the
                            // machine is gone and reading the counter would then use a destroyed
                            // object.
                            if (!lifetime.lock() || m_modifierTimerGeneration != generation)
                                return;
                            if (const auto trigger = activatePendingModifier(id))
                                deliver(*trigger);
                        });
}

void HotkeyGestureMachine::applyUpgradeContinuation(const Result::UpgradeContinuation& continuation)
{
    // A reset made by the handler while keys are down would have requested a drain, and the drain
    // would stop the new shortcut from working.
    m_physicalDrainRequested = false;
    m_modifierSequenceBlocked = m_currentModifierFlags != 0;
    if (const auto* modifier = std::get_if<Result::Modifier>(&continuation)) {
        if (isHold(modifier->definition))
            m_activeModifierDefinition = modifier->definition;
        else
            m_modifierSequenceBlocked = true;
        return;
    }
    const auto& regular = std::get<Result::Regular>(continuation);
    m_claimedKeyCodes.insert(regular.keyCode);
    if (isHold(regular.definition))
        m_activeKeyDefinitions.insert(regular.keyCode, regular.definition);
}

void HotkeyGestureMachine::cancelModifierTimer()
{
    ++m_modifierTimerGeneration;
}

// MARK: reset, drain and ownership

QList<HotkeyTrigger> HotkeyGestureMachine::cancellationTriggers() const
{
    // A pending modifier is not counted, as it has sent no began. One cancel stands for however
    // many shortcuts are active.
    if (m_activeModifierDefinition || !m_activeKeyDefinitions.isEmpty())
        return {cancelTrigger()};
    return {};
}

// Ends gestures but keeps the pressed and claimed keys and the ownership, so that releases of
// swallowed presses are still swallowed. If anything is down, a drain is requested. Callers that
// need cancellationTriggers must ask for them first.
void HotkeyGestureMachine::resetTransientState()
{
    cancelModifierTimer();
    m_pendingModifierDefinition.reset();
    m_pendingModifierPressedAt.reset();
    m_activeModifierDefinition.reset();
    m_activeKeyDefinitions.clear();
    m_physicalDrainRequested = m_currentModifierFlags != 0 || !m_claimedKeyCodes.isEmpty()
        || !m_pressedModifierKeyCodes.isEmpty() || !m_claimedModifierKeyCodes.isEmpty() || m_modifierSequenceOwned;
    m_modifierSequenceBlocked = m_currentModifierFlags != 0;
}

void HotkeyGestureMachine::clearGestureState()
{
    cancelModifierTimer();
    m_pendingModifierDefinition.reset();
    m_pendingModifierPressedAt.reset();
    m_activeModifierDefinition.reset();
    m_activeKeyDefinitions.clear();
    m_claimedKeyCodes.clear();
    m_pressedModifierKeyCodes.clear();
    m_claimedModifierKeyCodes.clear();
    m_modifierSequenceOwned = false;
    m_modifierSequenceBlocked = false;
    m_physicalDrainRequested = false;
    m_secureInputRecoveryPending = false;
    m_currentModifierFlags = 0;
}

void HotkeyGestureMachine::settlePhysicalDrain()
{
    // Ownership ends with the last modifier, but the drain also waits for claimed regular keys.
    // After a reset during Ctrl+V, releasing Ctrl leaves V claimed and the drain goes on;
    // releasing V ends it.
    if (m_currentModifierFlags == 0 && m_pressedModifierKeyCodes.isEmpty())
        releaseModifierOwnership();
    if (m_physicalDrainRequested && m_currentModifierFlags == 0 && m_claimedKeyCodes.isEmpty()
        && m_pressedModifierKeyCodes.isEmpty()) {
        m_physicalDrainRequested = false;
        m_modifierSequenceBlocked = false;
        if (!m_secureInputObserved)
            m_secureInputRecoveryPending = false;
    }
}

void HotkeyGestureMachine::releaseModifierOwnership()
{
    m_modifierSequenceOwned = false;
    m_claimedModifierKeyCodes.clear();
}

void HotkeyGestureMachine::releaseModifierOwnershipIfIdle(quint64 flags, bool releasing)
{
    // A key-up that leaves no pressed modifier ends the ownership even if the event's flags still
    // hold some other bit.
    if (m_pressedModifierKeyCodes.isEmpty() && (flags == 0 || releasing))
        releaseModifierOwnership();
}

// MARK: secure input

void HotkeyGestureMachine::pollSecureInput()
{
    // Covers secure input that starts or stops while no events arrive.
    if (!m_platform.secureInputCheck()) {
        endSecureInputObservation();
        return;
    }
    if (m_secureInputObserved)
        return;
    m_secureInputObserved = true;
    m_secureInputRecoveryPending = false;
    resetTransientState();
    deliver(HotkeyTrigger::secureInputCancel());
}

// Tracks which keys are down and which events to swallow, and makes no triggers. Without it,
// releases during secure input would be missed and keys would seem held afterwards.
bool HotkeyGestureMachine::processSecureInputEvent(const Event& event)
{
    const qint64 keyCode = event.keyCode;
    const std::optional<quint64> keyFlag = modifierFlag(keyCode);
    bool swallow = false;
    switch (event.type) {
    case EventType::keyDown:
        if (keyFlag) {
            m_pressedModifierKeyCodes.insert(keyCode);
            if (m_modifierSequenceOwned)
                m_claimedModifierKeyCodes.insert(keyCode);
        }
        return m_claimedKeyCodes.contains(keyCode) || m_claimedModifierKeyCodes.contains(keyCode);
    case EventType::keyUp:
        swallow = m_claimedKeyCodes.remove(keyCode) || m_claimedModifierKeyCodes.contains(keyCode);
        if (keyFlag) {
            m_pressedModifierKeyCodes.remove(keyCode);
            m_currentModifierFlags = flagsWithoutReleasedKey(keyCode, event.flags);
            if (m_pressedModifierKeyCodes.isEmpty())
                releaseModifierOwnership();
        }
        break;
    case EventType::flagsChanged:
        swallow = m_modifierSequenceOwned || m_claimedModifierKeyCodes.contains(keyCode);
        if (keyFlag) {
            if ((event.flags & *keyFlag) && event.physical != PhysicalState::up)
                m_pressedModifierKeyCodes.insert(keyCode);
            else
                m_pressedModifierKeyCodes.remove(keyCode);
        }
        if (m_modifierSequenceOwned && m_pressedModifierKeyCodes.contains(keyCode))
            m_claimedModifierKeyCodes.insert(keyCode);
        m_currentModifierFlags = masked(event.flags);
        if (m_currentModifierFlags != 0) {
            // Modifiers held during secure input must all be released before a shortcut may start.
            m_physicalDrainRequested = true;
            m_modifierSequenceBlocked = true;
        }
        break;
    case EventType::pointerDown:
    case EventType::other: break;
    }
    settlePhysicalDrain();
    return swallow;
}

bool HotkeyGestureMachine::resynchroniseAfterSecureInput(const Event& event)
{
    const qint64 keyCode = event.keyCode;
    const std::optional<quint64> keyFlag = modifierFlag(keyCode);
    // A modifier key going down is a change of flags here, whichever way the platform reports it.
    if (keyFlag && (event.type == EventType::flagsChanged || event.type == EventType::keyDown)) {
        // The flag must be set in any case. The event's own physical state then decides if it has
        // one; otherwise the platform is asked, provided the code fits the 16 bits that query
        // takes.
        bool pressed = (event.flags & *keyFlag) != 0;
        if (event.physical != PhysicalState::absent)
            pressed = pressed && event.physical == PhysicalState::down;
        else if (pressed && keyCode <= 0xFFFF)
            pressed = m_platform.physicalKeyState(quint16(keyCode));
        endSecureInputObservation();
        // The flags were just read from the platform and already include this key. Setting them
        // back to 0 lets the coming processFlagsChanged see a change; otherwise the press would be
        // ignored.
        if (pressed)
            freshStart(true);
        return false;
    }
    switch (event.type) {
    case EventType::keyDown:
        // A repeat belongs to a press made earlier, so it earns no fresh start.
        if (event.autorepeat) {
            endSecureInputObservation();
            return false;
        }
        // A new press means the earlier release went unseen. The old claim would make
        // processKeyDown swallow the key without a trigger, and would make freshStart return
        // early.
        m_claimedKeyCodes.remove(keyCode);
        endSecureInputObservation();
        freshStart(false);
        return false;
    case EventType::keyUp: {
        // Read before the observation ends, since that drops claims on keys no longer down, and
        // the release of a swallowed press would then get through.
        const bool swallow = m_claimedKeyCodes.contains(keyCode);
        endSecureInputObservation();
        return swallow;
    }
    case EventType::flagsChanged:
    case EventType::pointerDown:
    case EventType::other: endSecureInputObservation(); return false;
    }
    return false;
}

void HotkeyGestureMachine::endSecureInputObservation()
{
    if (!m_secureInputObserved)
        return;
    m_secureInputObserved = false;
    m_secureInputRecoveryPending = true;
    // Releases may have gone unseen during secure input, so flags and key sets are corrected from
    // the keyboard's present state. Codes above 0xFFFF cannot be asked about and are dropped as
    // released.
    m_currentModifierFlags = masked(m_platform.physicalModifierFlags());
    const auto keepHeld = [this](QSet<qint64>& keys) {
        for (auto it = keys.begin(); it != keys.end();) {
            if (*it <= 0xFFFF && m_platform.physicalKeyState(quint16(*it)))
                ++it;
            else
                it = keys.erase(it);
        }
    };
    keepHeld(m_claimedKeyCodes);
    keepHeld(m_pressedModifierKeyCodes);
    m_modifierSequenceBlocked = m_currentModifierFlags != 0;
    settlePhysicalDrain();
}

void HotkeyGestureMachine::freshStart(bool resetModifiers)
{
    // While a claimed key is still down the drain must go on, so its release is swallowed before
    // anything new starts.
    if (!m_claimedKeyCodes.isEmpty())
        return;
    m_physicalDrainRequested = false;
    m_modifierSequenceBlocked = false;
    m_secureInputRecoveryPending = false;
    // Modifiers are kept for a regular key press, because Ctrl held since before may be part of
    // the combination now pressed.
    if (resetModifiers) {
        m_currentModifierFlags = 0;
        m_pressedModifierKeyCodes.clear();
        m_claimedModifierKeyCodes.clear();
        m_modifierSequenceOwned = false;
    }
}

// MARK: delivery

void HotkeyGestureMachine::deliver(const HotkeyTrigger& trigger)
{
    // The handler is copied and then called outside the lock, so it may itself call setHandler,
    // definitions or update without waiting for a lock held around its own call.
    Handler handler;
    {
        std::lock_guard guard(m_lock);
        handler = m_handler;
    }
    if (handler)
        handler(trigger);
}

void HotkeyGestureMachine::deliver(const QList<HotkeyTrigger>& triggers)
{
    for (const HotkeyTrigger& trigger : triggers)
        deliver(trigger);
}

}  // namespace sovri
