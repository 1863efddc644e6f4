#pragma once

#include "linux/hotkeys/DesktopShortcuts.h"

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>
#include <functional>

namespace sovri {

class KdeShortcutsWorker;

// The shortcuts of a KDE Plasma 5.27 Wayland session, where X RECORD sees keys only while an X11
// application has the focus. Key combinations go through the desktop portal's GlobalShortcuts,
// served by KDE's backend through kglobalaccel in KWin: 5.27 takes the shortcuts from the
// CreateSession options (BindShortcuts there only opens System Settings, so it is called only
// when a backend left shortcuts out of its answer), the stable session token names our component
// in KDE's shortcut settings, and Activated/Deactivated give both edges. A change closes the
// session and opens a new one with the same token; kglobalaccel keeps every shortcut it was given,
// with its keys, so one of ours that is no longer defined is unregistered there, and at stop all
// of ours are (the program's settings are where its shortcuts are chosen).
// A modifier key alone (Ctrl, Shift, Alt or Meta: KWin has one entry per modifier) is a kwinrc
// [ModifierOnlyShortcuts] entry naming a method this process exports on the session bus, then
// KWin's reconfigure; a tap, never Ctrl+C. kwinrc is written only with the user's consent, one
// careful line at a time (KwinrcText); the user's previous value of each entry is kept in a file
// of our state folder before kwinrc is written, and put back when the shortcut changes or goes,
// at stop() and by the next start after a crash. Two modifiers alone (Ctrl+Shift) cannot be had.
// What cannot be bound is a notice. All bus and file work runs on the back-end's own thread.
class KdeShortcuts final : public DesktopShortcuts {
public:
    struct Options {
        // The connection that owns `serviceName` (the program's single-instance name), on which
        // KWin's calls for modifier taps arrive; the portal is spoken to over it too.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QString serviceName = QStringLiteral("app.sovri.mac");
        QString objectPath = QStringLiteral("/app/sovri/mac/ModifierTaps");
        // Names our component in KDE's shortcut settings; never changes between runs. Letters,
        // digits and '_' (it is part of an object path); others become '_'.
        QString sessionToken = QStringLiteral("sovri");
        // Where the user's previous kwinrc values are kept; without it kwinrc is never written.
        QString stateFolder;
        // Empty: kwinrc in the user's configuration folder.
        QString kwinrcPath;
        // Asked, on the back-end's thread, before kwinrc is written; absent or false: combinations
        // only, and a notice says that a modifier alone needs the permission.
        std::function<bool()> mayWriteKwinrc;
        std::chrono::milliseconds callTimeout = std::chrono::seconds(20);
    };

    // Whether the shortcuts of this desktop can be had here: a KDE session, and the KDE portal
    // backend (the one whose portal file lists GlobalShortcuts) on the bus or activatable. A bare
    // GlobalShortcuts on the bus is not enough: with the KDE backend installed under GNOME the
    // portal answers and nothing ever fires. Asks the bus: call it off the user-interface thread.
    enum class Availability { served, notKde, noKdeBackend, noBus };
    static Availability probe(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                              QDBusConnection bus = QDBusConnection::sessionBus(),
                              const QString& portalsFolder = QStringLiteral("/usr/share/xdg-desktop-portal/portals"));

    // The preferred trigger of a combination in the portal's shortcut format ("CTRL+ALT+v"); none
    // for a modifier alone or a key without a name.
    static std::optional<QString> portalTrigger(const HotkeyDefinition& definition);

    // stop() only queues the removal (flush() waits for it); flush() and the destructor wait for
    // the back-end's thread: never call them from the Sink, the Notices or mayWriteKwinrc, which run
    // on it.
    explicit KdeShortcuts(Options options);
    ~KdeShortcuts() override;

    DesktopShortcutKind kind() const override { return DesktopShortcutKind::kde; }
    void start(QList<HotkeyDefinition> definitions, Sink sink, Notices notices) override;
    void update(QList<HotkeyDefinition> definitions) override;
    void stop() override;
    void flush() override;
    // The user's answer on writing kwinrc (the settings' switch); read at the next update.
    void setConfigurationAllowed(bool allowed) override { m_configurationAllowed->store(allowed); }

private:
    bool waitForWorker(std::chrono::milliseconds deadline);

    QThread m_thread;
    KdeShortcutsWorker* m_worker = nullptr;
    std::chrono::milliseconds m_callTimeout;
    const std::shared_ptr<std::atomic<bool>> m_configurationAllowed = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sovri
