#pragma once

#include "ChildProcess.h"
#include "SessionWatchdog.h"

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// A GNOME session of its own for one test program: gnome-shell headless on a virtual monitor (its
// keybindings are the shell's; mutter alone has none), the settings daemon's media-keys plugin,
// which runs custom keybindings' commands, a session bus with dconf and a system bus, all private.
// The shell runs in a mount namespace where /run/systemd is empty, so it finds no seat to take.
// The settings live in the session's own home (GSETTINGS_BACKEND=dconf, a dconf profile of its
// own): the machine's are never read nor written. start() sets this process's environment to the
// session's before anything reads it (GLib keeps the first). Keys go in through mutter's
// RemoteDesktop, as a remote keyboard; a native Qt window (Wayland) reports what reached it.
class HeadlessGnomeShell {
public:
    struct Options {
        // The shell's own XWayland, with this process as its X client (DISPLAY, XAUTHORITY and
        // Qt's xcb), as the program is one: its X11 clipboard is the one mutter hands to native
        // windows.
        bool xwayland = false;
        // An accessibility bus on the session bus, switched on, for this process and the windows
        // it starts (the shell and the portal's backend stay off it).
        bool accessibility = false;
    };

    HeadlessGnomeShell();
    explicit HeadlessGnomeShell(Options options);
    ~HeadlessGnomeShell();
    HeadlessGnomeShell(const HeadlessGnomeShell&) = delete;
    HeadlessGnomeShell& operator=(const HeadlessGnomeShell&) = delete;

    // False with the reason (and the parts' output) in failure().
    bool start();
    void stop();
    QString failure() const { return m_failure; }
    // The tails of the parts' output, for failure reports.
    QString logs() const;
    QString folder() const;
    // The dconf database the session writes, to show the machine's was left alone.
    QString dconfDatabase() const;

    // The native target window, shown and focused (it said so); false with `error`.
    bool openWindow(QString* error);
    // What reached the window so far: "focus in", "press Ctrl+C", "press A"...
    QStringList windowLines() const;
    // Waits until the window has received `count` lines equal to `line`.
    bool waitForWindowLine(const QString& line, int count, std::chrono::milliseconds deadline) const;

    // A recorder program at a path with a space and a quote: each run appends its arguments, space
    // separated, as one line to recordedLines(). Returns its path.
    QString writeRecorder(QString* error);
    QStringList recordedLines() const;

    // Keys through mutter's RemoteDesktop (one session for the run; its first key is a throwaway
    // Shift, which a new device loses). X keysyms: 0xffe3 Control_L, 0xffe9 Alt_L, 0x76 v.
    bool keysym(quint32 keysym, bool pressed, QString* error);
    // Presses the keys in order and releases them in reverse.
    bool chord(const QList<quint32>& keysyms, QString* error);
    bool type(const QString& lowercaseLetters, QString* error);
    // Asks the overview away should it be shown (it takes the keys); true when it was not.
    bool hideOverview();

    // The desktop portal with GNOME's backend on the session bus (started by the test, not
    // activated, so that their output is in logs()); the backend draws its dialogs on the session's
    // display and asks mutter for the remote keyboards it lends.
    bool startPortal(QString* error);
    // Mutter's remote desktop sessions other than the harness's own keyboard: the portal's.
    QStringList remoteSessions(QString* error);
    // Answers the portal's dialog (GNOME's RemoteDesktop) once it has taken the focus from the
    // window (a "focus out" past `focusOutsBefore`), round after round until `answered`: keys that
    // come before the dialog has focused its switch are lost. Space turns the remote interaction
    // on and Alt+S is Share, which stays off until then; should a round go half lost, the switch
    // may be off again, and the next round turns it on. Escape closes it. This thread's event
    // loop runs meanwhile.
    bool answerPortalDialog(bool share, qsizetype focusOutsBefore, const std::function<bool()>& answered,
                            std::chrono::milliseconds deadline, QString* error);
    // The same for a window of the test's own, which says through `dialogFocused` when the dialog
    // has taken its focus.
    bool answerPortalDialog(bool share, const std::function<bool()>& dialogFocused,
                            const std::function<bool()>& answered, std::chrono::milliseconds deadline, QString* error);
    // Runs this thread's event loop until `condition` holds; false at the deadline.
    static bool spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline);

    // Clicks the stop button of the top bar's sharing indicator, as the user ends the sharing
    // (mutter lets only a session's owner stop it over the bus). It ends every remote session,
    // the harness's own keyboard too, which it opens again; the window gets the focus back.
    bool stopSharing(QString* error);

    static constexpr quint32 controlL = 0xffe3, shiftL = 0xffe1, altL = 0xffe9, superL = 0xffeb;

private:
    bool startBus(ChildProcess& bus, const char* type, const QString& socket, QString* error);
    bool startShell(QString* error);
    // The display and authority of the shell's XWayland, from its command line.
    bool findXwayland(QString* error);
    bool startAccessibilityBus(QString* error);
    void exportEnvironment(const QStringList& entries);
    bool startMediaKeys(QString* error);
    bool startPortalPart(ChildProcess& part, const QString& program, const QString& name, const QString& log,
                         QString* error);
    bool overviewActive(bool* active) const;
    bool leaveOverview(QString* error);
    bool openKeyboard(QString* error);
    bool connectBus(QString* error);
    // A call on the harness's remote session, which is opened again should the shell have ended it.
    bool remoteCall(const QString& method, const QVariantList& arguments, QString* error);
    bool sessionCall(const QString& method, const QVariantList& arguments, QString* error);
    bool releaseButton(int button);
    // gdbus against the session bus: its exit status, output in `output`.
    int gdbus(const QStringList& arguments, QString* output = nullptr) const;
    bool ownsName(const QString& name) const;

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SessionWatchdog> m_watchdog;
    QStringList m_environment;
    QString m_failure;
    QString m_recorderFolder;
    ChildProcess m_sessionBus;
    ChildProcess m_systemBus;
    ChildProcess m_shell;
    ChildProcess m_mediaKeys;
    ChildProcess m_window;
    ChildProcess m_portalBackend;
    ChildProcess m_portal;
    ChildProcess m_accessibilityBus;
    std::optional<QDBusConnection> m_bus;
    QString m_remoteSession;
};

}  // namespace sovri
