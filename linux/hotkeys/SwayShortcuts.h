#pragma once

#include "linux/hotkeys/DesktopShortcuts.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace sovri {

class SwayIpc;

// The shortcuts of a sway session, bound through its IPC: each key combination is a `bindsym` whose
// command is a `nop` carrying a tag of ours (process id and a serial), and sway's `binding` events
// carrying our tags are the reports; another instance's tags, or our own earlier ones, are not
// ours. A combination is bound by keysym, not by code: sway compares codes with each keyboard's
// own keymap, so a code binding would miss virtual keyboards that bring keymaps of their own
// (on-screen keyboards, input tools). A hold combination is bound twice, press and release; a
// modifier-only shortcut is a `--release` binding of each of its modifier keys with the others
// held, which sway fires only when no other key came in between (a tap). sway drops runtime
// bindings when its configuration is reloaded, so they are bound again on its reload event. It also
// overwrites a binding of the same keys without a word, so a combination the user's configuration
// binds is left to the user and said in a notice. Two connections on a thread of the object's own:
// one for commands, one for events; the thread sleeps in poll() between them.
class SwayShortcuts final : public DesktopShortcuts {
public:
    struct Options {
        // Empty: $SWAYSOCK.
        QString socketPath;
    };

    SwayShortcuts();
    explicit SwayShortcuts(Options options);
    ~SwayShortcuts() override;

    DesktopShortcutKind kind() const override { return DesktopShortcutKind::sway; }
    void start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices) override;
    void update(QList<HotkeyDefinition> definitions) override;
    void stop() override;
    void flush() override;

    // The key combinations bound in sway's loaded configuration (its main file, not its includes),
    // as sway names them with modifiers first in the order Ctrl, Shift, Alt, Mod4: "Mod4+Shift+e".
    // Blocks on the socket (a bounded wait): call it off the user-interface thread. Empty when sway
    // cannot be reached.
    static QStringList configuredBindings(const QString& socketPath = {});
    // The same read from a configuration's text: `set` variables replaced, bindings of other modes
    // and code bindings left out.
    static QStringList bindingsInConfig(const QString& configText);

    // One binding of ours as sway is given it.
    struct Binding {
        QString flags;  // "--no-repeat" or "--release --no-repeat"
        QString combination;
        QString definitionID;
        Edge edge = Edge::pressed;
        QString tag;

        QString bindCommand() const;
        QString unbindCommand() const;
        bool sameAs(const Binding& other) const;
    };
    // The bindings of the definitions, without tags; what sway cannot bind is left out.
    static QList<Binding> bindingsFor(const QList<HotkeyDefinition>& definitions);

private:
    void post(std::function<void()> job);
    void run();
    bool connect();
    void disconnect();
    void bind(const QList<HotkeyDefinition>& definitions);
    // Removes our bindings from sway, but for those in `wanted`.
    void unbindAllBut(const QList<Binding>& wanted);
    void readEvents();
    void onEvent(quint32 type, const QByteArray& payload);
    void connectionLost();
    bool command(const QString& text, QString* reason);
    void notify(const QString& text, const QString& cause);
    void report(const QString& definitionID, Edge edge);

    const Options m_options;
    std::thread m_thread;
    int m_wake = -1;  // eventfd: a job was posted

    std::mutex m_jobsLock;
    std::deque<std::function<void()>> m_jobs;
    bool m_quit = false;

    // Reports and notices go out under this lock; stop() takes it to end them. Recursive, so that a
    // sink may call stop() or update().
    std::recursive_mutex m_sinkLock;
    Sink m_sink;
    Notices m_notices;

    // Touched on m_thread only.
    std::unique_ptr<SwayIpc> m_commands;
    std::unique_ptr<SwayIpc> m_events;
    QList<HotkeyDefinition> m_definitions;
    QList<Binding> m_bound;
    QSet<QString> m_saidCauses;
    quint64 m_serial = 0;
    bool m_active = false;
    bool m_connected = false;
};

}  // namespace sovri
