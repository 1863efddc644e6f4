#pragma once

#include "core/contracts/HotkeyMonitoring.h"
#include "core/model/hotkeys/HotkeyNormalization.h"
#include "linux/hotkeys/HotkeyGestureMachine.h"
#include "linux/hotkeys/X11KeyGrabber.h"
#include "linux/input/InjectedKeyLedger.h"

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <bitset>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;

namespace sovri {

class X11KeyObserver;

// The global shortcut monitor of an X11 session. Keys are observed through X RECORD, which sees
// every key of every client, modifiers alone included; the key combinations of shortcuts are taken
// from the focused application by key grabs. Both live on connections of their own and on the
// monitor's own thread, which runs the gesture logic and calls the handler. Keys this process
// posts (InjectedKeyLedger) pass untouched. A pointer button pressed while a modifier is held makes
// that a combination (Ctrl+click), not a modifier gesture. While nothing happens no timer runs:
// the thread wakes on its connections' file descriptors. A lost connection cancels what was under
// way and rebuilds the observation; when that fails, isObserving() turns false and the user is told
// (Options::notices), as when another client holds a shortcut's key combination.
class GlobalHotkeyMonitor final : public HotkeyMonitoring {
public:
    struct Options {
        QList<HotkeyDefinition> definitions = defaultHotkeys();
        std::chrono::nanoseconds modifierHoldDelay = std::chrono::milliseconds(120);
        // Zero: never polled; the owner calls secureInputChanged() whenever the answer may have changed.
        std::chrono::nanoseconds secureInputPollInterval = std::chrono::milliseconds(100);
        // Whether input is secure now (screen locked, a password field focused): matching stops.
        // Called on the monitor's thread for every key: must answer at once.
        std::function<bool()> secureInputCheck;
        // Empty: $DISPLAY.
        QByteArray displayName;
        // Texts of the Localizable table for the user (shortcuts that stopped or cannot be had),
        // each said once; called on the monitor's thread.
        std::function<void(const QString&)> notices;
        // Replaces the rebuild after a lost connection when set; false means it failed.
        std::function<bool()> restartInstaller;
        const InjectedKeyLedger* ledger = &InjectedKeyLedger::shared();
    };

    GlobalHotkeyMonitor();
    explicit GlobalHotkeyMonitor(Options options);
    ~GlobalHotkeyMonitor() override;

    // Throws SovriError::permissionRequired("辅助功能") when the keys cannot be observed.
    void start(Handler handler) override;
    void update(QList<HotkeyDefinition> definitions) override;
    void stop() override;
    void resetTransientState() override;
    bool isObserving() const override { return m_observing.load(); }

    // Asks secureInputCheck again soon, from any thread; returns at once.
    void secureInputChanged();

    // The shortcuts matched now, normalised as the gesture logic holds them.
    QList<HotkeyDefinition> definitions() const;

    // The monitor's X connections by resource-id base, as xrestop and XKillClient name them.
    QList<quint32> connectionIds() const;

private:
    void runOnThread(const std::function<void()>& job) const;
    void install();
    void removeObservation();
    void readKeys();
    void onKey(quint8 xKeycode, bool press, bool ours);
    void onButtonPress();
    void notify(const char* notice) const;
    quint64 heldFlags() const;
    void syncGrabs();
    void connectionLost();
    void restart(quint64 generation);
    void pollSecureInput();

    const Options m_options;
    QThread m_thread;
    QObject* m_context = nullptr;  // lives on m_thread: timers, notifier and posted calls
    std::atomic<bool> m_observing = true;

    // Touched on m_thread only.
    std::unique_ptr<HotkeyGestureMachine> m_machine;
    std::unique_ptr<X11KeyObserver> m_observer;
    std::unique_ptr<X11KeyGrabber> m_grabber;
    // The recording, the control connection and the grabs: nothing else wakes the thread.
    std::vector<QSocketNotifier*> m_notifiers;
    QTimer* m_tick = nullptr;  // only for a server without raw input events
    QTimer* m_watchdog = nullptr;
    std::bitset<256> m_held;
    bool m_started = false;
    bool m_restartPending = false;
    quint64 m_restartGeneration = 0;
    bool m_grabsSecure = false;
    QList<X11KeyGrabber::Combination> m_reportedRefusals;
    bool m_reading = false;
    std::vector<std::unique_ptr<X11KeyObserver>> m_retiredObservers;
    std::vector<std::unique_ptr<X11KeyGrabber>> m_retiredGrabbers;
};

}  // namespace sovri
