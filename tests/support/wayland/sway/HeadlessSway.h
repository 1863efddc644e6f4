#pragma once

#include "ChildProcess.h"
#include "SessionWatchdog.h"

#include <QString>
#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace sovri {

// sway run headless for one test program (or bench): a runtime folder of its own (0700), the
// compositor as user 1000 of a user namespace when we are root (sway refuses to run as root), the
// headless backend with the pixman renderer and no input devices, and a watchdog that ends it when
// the program ends otherwise. start() points this process at it: SWAYSOCK, WAYLAND_DISPLAY and
// XDG_RUNTIME_DIR. Its configuration is a file of the folder, which reload() makes sway read again.
class HeadlessSway {
public:
    HeadlessSway() = default;
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    // `userConfig`: lines added to the configuration (the user's own bindings, say).
    bool start(const QString& userConfig, QString* error);
    void stop();
    bool isRunning();
    pid_t pid() const { return m_sway.pid(); }

    QString socketPath() const { return m_socketPath; }
    QString waylandDisplay() const { return m_waylandDisplay; }
    QString logTail() const { return m_sway.logTail(); }

    // swaymsg against this sway: its exit status (0 when sway said success), its output.
    int swaymsg(const QStringList& arguments, QString* output = nullptr) const;
    // The pid of the window sway has focused, from its tree; -1 when no window has the focus.
    qint64 focusedPid() const;
    // The configuration sway has loaded, as get_config answers it.
    QString loadedConfig() const;
    // Replaces the configuration file's user lines (atomically) and makes sway read it again; true
    // once sway has answered the reload.
    bool reload(const QString& userConfig);

    // The X display of sway's XWayland ("xwayland enable" among the user lines), as the programs
    // sway starts see it; empty with `error` when it has none.
    QString xwaylandDisplay(QString* error) const;

    // A native Qt window (QT_QPA_PLATFORM=wayland), focused; false with `error` when it is not.
    bool startWindow(QString* error);
    // The lines the window wrote so far: "focus in", "press Ctrl+Control", "button Ctrl+Left".
    QStringList windowEvents() const;
    // Waits until the window wrote `line` as its line number `from` or later.
    bool waitForWindowEvent(const QString& line, qsizetype from, std::chrono::milliseconds deadline);

private:
    bool writeConfig(const QString& userConfig);

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SessionWatchdog> m_watchdog;
    ChildProcess m_sway;
    ChildProcess m_window;
    QString m_configPath;
    QString m_socketPath;
    QString m_waylandDisplay;
};

}  // namespace sovri
