#pragma once

#include "core/model/hotkeys/HotkeyDefinition.h"
#include "core/model/hotkeys/HotkeyTrigger.h"

#include <QList>

#include <functional>

namespace sovri {

// The global shortcut monitor (held as `hotkeys`): one shared object, never copied. Synchronous.
class HotkeyMonitoring {
public:
    // Called from the monitor's own thread.
    using Handler = std::function<void(const HotkeyTrigger&)>;

    HotkeyMonitoring() = default;
    HotkeyMonitoring(const HotkeyMonitoring&) = delete;
    HotkeyMonitoring& operator=(const HotkeyMonitoring&) = delete;
    virtual ~HotkeyMonitoring() = default;

    // Monitors until stop(); throws when the global event hook cannot be installed.
    virtual void start(Handler handler) = 0;
    // Replaces the configured shortcuts.
    virtual void update(QList<HotkeyDefinition> definitions) = 0;
    virtual void stop() = 0;
    // Forgets gesture state in progress.
    virtual void resetTransientState() = 0;
    // False once the monitor lost its view of the keys and could not get it back, so that the
    // session can say so instead of leaving shortcuts dead without a word.
    virtual bool isObserving() const { return true; }
};

}  // namespace sovri
