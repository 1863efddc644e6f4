#pragma once

#include "ChildProcess.h"
#include "SessionWatchdog.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace sovri {

// KDE Plasma's compositor headless for one test program: a plain copy of kwin_wayland (the
// installed binary carries a file capability, so exec fails with EPERM in a container even as root)
// with --virtual, on a private session bus whose only services are the desktop portal and its KDE
// backend, with a private home, so that the user's kwinrc and shortcuts are never read or written.
// The portal's activation environment gets WAYLAND_DISPLAY and XDG_CURRENT_DESKTOP before it starts
// (else the KDE backend exports neither GlobalShortcuts nor RemoteDesktop) and QT_QPA_PLATFORM=
// offscreen, as Debian 12 has no Qt 5 Wayland plugin for that Qt 5 program; its shortcuts are D-Bus
// calls to KWin only. A desktop file grants this executable KWin's fake input and window
// management (no other program: one run from elsewhere sees neither). Started
// before the application object (it sets this process's environment); a watchdog ends its
// processes when the program ends otherwise.
class KWinSession {
public:
    KWinSession();
    ~KWinSession();
    KWinSession(const KWinSession&) = delete;
    KWinSession& operator=(const KWinSession&) = delete;

    bool start();
    void stop();
    static KWinSession* current();

    // Why the session did not start; empty when it runs.
    QString failure() const { return m_failure; }
    QString folder() const { return m_folder->path(); }
    QString configFolder() const;
    QString kwinrcPath() const { return configFolder() + QStringLiteral("/kwinrc"); }
    QString socketName() const { return QStringLiteral("wayland-sovri"); }
    QStringList environment() const { return m_environment; }
    // The session bus of KWin and its portal (also in DBUS_SESSION_BUS_ADDRESS once started).
    QString busAddress() const { return QStringLiteral("unix:path=") + m_folder->path() + QStringLiteral("/bus"); }
    // KWin's socket by its whole path, for a process whose XDG_RUNTIME_DIR is another session's.
    QString socketPath() const { return m_folder->path() + QStringLiteral("/runtime/") + socketName(); }

    // The native Wayland window, started and waited for until KWin gave it the focus.
    bool startTargetWindow(QString* error);
    void stopTargetWindow();
    // What the window said since it started: "focus in", "press V", "button Ctrl+Left".
    QStringList targetWindowLines() const;

    // The logs of the compositor, the bus and the window, for failure messages.
    QString logs() const;

    // Runs a short program in the session (dbus-send, for one); its exit status.
    int run(const QString& program, const QStringList& arguments, QString* output = nullptr,
            std::chrono::milliseconds deadline = std::chrono::seconds(30)) const;

private:
    bool startBus(QString* error);
    bool startCompositor(QString* error);
    bool startPortal(QString* error);
    bool hasBusName(const QString& name) const;

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<SessionWatchdog> m_watchdog;
    ChildProcess m_bus;
    ChildProcess m_compositor;
    ChildProcess m_window;
    QStringList m_environment;
    QString m_failure;
};

}  // namespace sovri

// A missing compositor or portal is a failure, never a skip: the bootstrap installs them.
#define SOVRI_REQUIRE_KWIN()                                                                                           \
    do {                                                                                                               \
        if (!sovri::KWinSession::current())                                                                            \
            QFAIL("no headless KWin session in this test program");                                                    \
        if (const QString sovriKWinFailure = sovri::KWinSession::current()->failure(); !sovriKWinFailure.isEmpty())    \
            QFAIL(qPrintable(sovriKWinFailure));                                                                       \
    } while (false)

// The main function of a KDE test program: the session, then a QCoreApplication, then the tests.
#define SOVRI_KWIN_TEST_MAIN(TestObject)                                                                               \
    int main(int argc, char* argv[])                                                                                   \
    {                                                                                                                  \
        sovri::KWinSession sovriKWin;                                                                                  \
        if (!sovriKWin.start())                                                                                        \
            qWarning("headless KWin: %s", qPrintable(sovriKWin.failure()));                                            \
        QCoreApplication application(argc, argv);                                                                      \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
