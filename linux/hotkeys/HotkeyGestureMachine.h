#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace sovri {

// The gesture logic of the shortcut monitor: key events of the stored key space in, triggers out.
// It owns no platform resource; what it samples of the platform (secure input, held modifiers and
// keys, the clock) and the one timer it needs come in as functions, so it runs the same against a
// scripted clock as against X. Everything but the handler and the definitions is touched on one
// thread, the one the events, the scheduled closures and the contract calls arrive on.
class HotkeyGestureMachine {
public:
    using Instant = HotkeyTrigger::Instant;
    using Handler = std::function<void(const HotkeyTrigger&)>;

    // pointerDown: a pointer button went down (a wheel step is one too); like any other key, it
    // makes a held modifier part of a combination rather than a gesture of its own.
    enum class EventType { keyDown, keyUp, flagsChanged, pointerDown, other };
    // Whether the event's key is down now, where the platform can tell.
    enum class PhysicalState { down, up, absent };

    struct Event {
        EventType type = EventType::other;
        qint64 keyCode = 0;
        // Modifier flags of the stored key space as they stand with this event applied.
        quint64 flags = 0;
        bool autorepeat = false;
        PhysicalState physical = PhysicalState::absent;
    };

    struct Platform {
        std::function<bool()> secureInputCheck;
        std::function<quint64()> physicalModifierFlags;
        std::function<bool(quint16 keyCode)> physicalKeyState;
        std::function<Instant()> now;
        // Runs the closure on the machine's thread once the delay has passed; no cancellation,
        // closures carry a generation instead.
        std::function<void(std::chrono::nanoseconds, std::function<void()>)> schedule;
    };

    struct ProcessingResult {
        struct Schedule {
            QString definitionID;
            bool operator==(const Schedule&) const = default;
        };
        struct NoDirective {
            bool operator==(const NoDirective&) const = default;
        };
        struct Cancel {
            bool operator==(const Cancel&) const = default;
        };
        using ModifierTimerDirective = std::variant<Schedule, NoDirective, Cancel>;

        struct Regular {
            qint64 keyCode;
            HotkeyDefinition definition;
        };
        struct Modifier {
            HotkeyDefinition definition;
        };
        using UpgradeContinuation = std::variant<Regular, Modifier>;

        QList<HotkeyTrigger> triggers;
        bool suppressEvent = false;
        ModifierTimerDirective timerDirective = NoDirective{};
        std::optional<UpgradeContinuation> upgradeContinuation;
    };

    // Masks of the stored key space.
    static constexpr quint64 modifierMask = ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option
        | ModifierFlag::command | ModifierFlag::function;
    static constexpr qint64 escapeKeyCode = 53;
    static std::optional<quint64> modifierFlag(qint64 keyCode);
    static HotkeyTrigger cancelTrigger();
    // The function key folded into the modifiers, a modifier key code folded into its flag.
    static QList<HotkeyDefinition> normalized(const QList<HotkeyDefinition>& definitions);

    HotkeyGestureMachine(const QList<HotkeyDefinition>& definitions, std::chrono::nanoseconds modifierHoldDelay,
                         Platform platform);
    ~HotkeyGestureMachine();
    HotkeyGestureMachine(const HotkeyGestureMachine&) = delete;
    HotkeyGestureMachine& operator=(const HotkeyGestureMachine&) = delete;

    void setHandler(Handler handler);
    QList<HotkeyDefinition> definitions() const;
    // A different list cancels an active gesture and resets; an equal one changes nothing.
    void update(const QList<HotkeyDefinition>& definitions);
    // Forgets gestures in flight and waits for every held key to be released.
    void resetTransientState();
    // Forgets everything, secure input included (the monitor stopped).
    void clear();
    // The platform lost its view of the keys: cancel what runs and wait for a clean start.
    void observationInterrupted();

    // One key event that is not our own; true when it belongs to a shortcut.
    bool handleEvent(const Event& event);
    // The secure-input watchdog's tick.
    void pollSecureInput();

    bool secureInputObserved() const { return m_secureInputObserved; }

private:
    ProcessingResult processKeyDown(qint64 keyCode, quint64 flags, bool autorepeat);
    ProcessingResult processKeyUp(qint64 keyCode, quint64 flags);
    ProcessingResult processFlagsChanged(qint64 keyCode, quint64 flags, PhysicalState physical, bool releasing);
    void applyProcessingResult(const ProcessingResult& result);
    void applyTimerDirective(const ProcessingResult::ModifierTimerDirective& directive);
    void applyUpgradeContinuation(const ProcessingResult::UpgradeContinuation& continuation);

    std::optional<HotkeyDefinition> matchingKeyDefinition(qint64 keyCode, quint64 flags) const;
    std::optional<HotkeyDefinition> matchingModifierDefinition(quint64 maskedFlags) const;
    void activateKeyDefinition(qint64 keyCode, const HotkeyDefinition& definition, ProcessingResult& result);
    void beginPendingModifier(const HotkeyDefinition& definition, ProcessingResult& result);
    void activateModifierDefinition(const HotkeyDefinition& definition, ProcessingResult& result);
    std::optional<HotkeyTrigger> activatePendingModifier(const QString& definitionID);

    QList<HotkeyTrigger> cancellationTriggers() const;
    void clearGestureState();
    void settlePhysicalDrain();
    void releaseModifierOwnership();
    void releaseModifierOwnershipIfIdle(quint64 flags, bool releasing);
    void cancelModifierTimer();
    quint64 flagsWithoutReleasedKey(qint64 keyCode, quint64 flags) const;

    bool processSecureInputEvent(const Event& event);
    bool resynchroniseAfterSecureInput(const Event& event);
    void endSecureInputObservation();
    void freshStart(bool resetModifiers);

    void deliver(const HotkeyTrigger& trigger);
    void deliver(const QList<HotkeyTrigger>& triggers);

    const std::chrono::nanoseconds m_modifierHoldDelay;
    const Platform m_platform;
    // Scheduled closures hold this weakly, in place of the owner.
    const std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);

    mutable std::mutex m_lock;  // guards m_handler and m_definitions
    Handler m_handler;
    QList<HotkeyDefinition> m_definitions;

    quint64 m_currentModifierFlags = 0;
    std::optional<HotkeyDefinition> m_pendingModifierDefinition;
    std::optional<Instant> m_currentEventAt;
    std::optional<Instant> m_pendingModifierPressedAt;
    std::optional<HotkeyDefinition> m_activeModifierDefinition;
    QHash<qint64, HotkeyDefinition> m_activeKeyDefinitions;
    QSet<qint64> m_claimedKeyCodes;
    QSet<qint64> m_pressedModifierKeyCodes;
    QSet<qint64> m_claimedModifierKeyCodes;
    bool m_modifierSequenceOwned = false;
    bool m_modifierSequenceBlocked = false;
    bool m_physicalDrainRequested = false;
    quint64 m_modifierTimerGeneration = 0;
    bool m_secureInputObserved = false;
    bool m_secureInputRecoveryPending = false;
};

}  // namespace sovri
