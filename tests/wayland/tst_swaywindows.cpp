// sway's windows through its IPC against a real sway, headless: the focused window named (pid,
// app_id or XWayland class, title), another window focused by its pid, refusals that move nothing,
// an empty workspace, calls from many threads, focus switches heard from sway's events and the tray
// panel's workspace announcing each once (on sway's XWayland, as the program sees it), and a sway
// that goes away and another that comes.
// A stand-in socket plays what real sway cannot be made to: a restart at the same path, silence.

#include "linux/wayland/SwayWindows.h"

#include "app/panel/X11PanelWorkspace.h"
#include "linux/accessibility/DesktopFocus.h"

#include "ChildProcess.h"
#include "HeadlessSway.h"
#include "WaylandTestWindow.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Qt and sway start slowly while other programs load the machine.
constexpr auto waitDeadline = 30s;
const QString windowTitle = u"sovri-test-window"_s;

bool waitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + waitDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString described(const std::optional<NativeWindow>& window)
{
    if (!window)
        return u"none"_s;
    return u"pid %1, app id %2, title %3%4"_s.arg(window->processIdentifier)
        .arg(window->appId, window->title, window->xwayland ? u", XWayland"_s : QString());
}

// A stand-in for sway's IPC socket, at a path real sway cannot be restarted at: it answers
// get_tree with `tree` and any command with success, to the newest connection, or, while silent,
// reads requests and answers none.
class FakeSway {
public:
    FakeSway(const QString& path, QByteArray tree)
        : m_path(path.toLocal8Bit()),
          m_tree(std::move(tree))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, m_path.constData(), std::size_t(m_path.size()));
        ::unlink(m_path.constData());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_listening = m_listener >= 0 && ::pipe2(m_wake, O_CLOEXEC) == 0
            && ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && ::listen(m_listener, 4) == 0;
        if (m_listening)
            m_thread = std::thread([this] { serve(); });
    }
    ~FakeSway()
    {
        if (m_thread.joinable()) {
            [[maybe_unused]] const ssize_t written = ::write(m_wake[1], "x", 1);
            m_thread.join();
        }
        for (const int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        ::unlink(m_path.constData());
    }
    bool listening() const { return m_listening; }
    void setSilent(bool silent) { m_silent = silent; }
    int connections() const { return m_connections; }

private:
    void serve()
    {
        int client = -1;
        QByteArray buffer;
        constexpr qsizetype header = 14;  // "i3-ipc", length, type
        for (;;) {
            pollfd descriptors[3] = {{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}, {client, POLLIN, 0}};
            if (::poll(descriptors, client >= 0 ? 3 : 2, -1) < 0)
                continue;
            if (descriptors[0].revents)
                break;
            if (descriptors[1].revents & POLLIN) {
                if (client >= 0)
                    ::close(client);
                client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                buffer.clear();
                ++m_connections;
                continue;
            }
            if (client < 0 || !descriptors[2].revents)
                continue;
            char data[4096];
            const ssize_t n = ::recv(client, data, sizeof data, 0);
            if (n <= 0) {
                ::close(client);
                client = -1;
                continue;
            }
            buffer.append(data, n);
            quint32 fields[2];
            while (buffer.size() >= header) {
                std::memcpy(fields, buffer.constData() + 6, sizeof fields);
                if (buffer.size() < header + qsizetype(fields[0]))
                    break;
                buffer.remove(0, header + qsizetype(fields[0]));
                if (!m_silent)
                    answer(client, fields[1], fields[1] == SwayIpc::getTree ? m_tree : QByteArray("[{\"success\": true}]"));
            }
        }
        if (client >= 0)
            ::close(client);
    }
    static void answer(int client, quint32 type, const QByteArray& payload)
    {
        QByteArray message("i3-ipc");
        const quint32 fields[2] = {quint32(payload.size()), type};
        message.append(reinterpret_cast<const char*>(fields), sizeof fields);
        message.append(payload);
        [[maybe_unused]] const ssize_t sent = ::send(client, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL);
    }

    const QByteArray m_path;
    const QByteArray m_tree;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    bool m_listening = false;
    std::atomic<bool> m_silent = false;
    std::atomic<int> m_connections = 0;
    std::thread m_thread;
};

// A tree whose focused view is a native window of `pid`.
QByteArray treeFocusing(qint32 pid)
{
    return QStringLiteral(R"({"id": 1, "type": "root", "focused": false, "nodes": [{"id": 7, "type": "con",
        "focused": true, "pid": %1, "app_id": "sovri.test.Fake", "name": "Fake", "shell": "xdg_shell"}]})")
        .arg(pid)
        .toUtf8();
}

// A test window of this program's own, native or on sway's XWayland (the harness keeps one).
class Window {
public:
    // `x11Display` empty: a native window with `appId`; else an X11 one, whose class is the
    // program's name. `more`: more arguments of the window program.
    bool start(const QString& folder, const QString& appId, const QString& x11Display, QString* error,
               const QStringList& more = {})
    {
        const bool x11 = !x11Display.isEmpty();
        m_expected = NativeWindow{0, x11 ? QFileInfo(WaylandTestWindow::program()).fileName() : appId, windowTitle, x11};
        const QStringList environment{
            u"QT_QPA_PLATFORM="_s + (x11 ? u"xcb"_s : u"wayland"_s),
            u"WAYLAND_DISPLAY="_s + (x11 ? QString() : qEnvironmentVariable("WAYLAND_DISPLAY")),
            u"DISPLAY="_s + x11Display,
            u"QT_WAYLAND_DISABLE_WINDOWDECORATION=1"_s,
        };
        const QStringList arguments = (x11 ? QStringList() : QStringList{u"--app-id"_s, appId}) + more;
        if (!m_process.start(WaylandTestWindow::program(), arguments, environment,
                             folder + u"/window-"_s + (x11 ? u"x11"_s : appId) + u".log"_s, error))
            return false;
        m_expected.processIdentifier = qint32(m_process.pid());
        if (!waitForFocusIn(0)) {
            *error = u"the window did not get the focus:\n"_s + m_process.logTail();
            return false;
        }
        return true;
    }
    void stop() { m_process.stop(); }

    const NativeWindow& expected() const { return m_expected; }
    qint32 pid() const { return m_expected.processIdentifier; }
    // Its focus lines so far.
    QStringList focusEvents() const
    {
        QStringList lines = WaylandTestWindow::events(m_process.logFile());
        lines.removeIf([](const QString& line) { return !line.startsWith(u"focus "_s); });
        return lines;
    }
    bool hasFocus() const
    {
        const QStringList lines = focusEvents();
        return !lines.isEmpty() && lines.last() == u"focus in"_s;
    }
    bool waitForFocusIn(qsizetype from) const
    {
        return waitUntil([&] { return focusEvents().mid(from).contains(u"focus in"_s); });
    }
    bool waitForFocusOut() const
    {
        return waitUntil([&] { return !hasFocus(); });
    }

private:
    ChildProcess m_process;
    NativeWindow m_expected;
};

}  // namespace

class SwayWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void activeNamesTheFocusedWindow_data();
    void activeNamesTheFocusedWindow();
    void activateMovesTheFocusThere_data();
    void activateMovesTheFocusThere();
    void activateChoosesTheWindowFocusedLast_data();
    void activateChoosesTheWindowFocusedLast();
    void activateRefusesAndNothingMoves_data();
    void activateRefusesAndNothingMoves();
    void anEmptyWorkspaceHasNoActiveWindow();
    void callsFromManyThreadsAtOnce();
    void focusWatchHearsTheSwitch_data() { switchRows(); }
    void focusWatchHearsTheSwitch();
    void panelWorkspaceAnnouncesTheSwitchOnce_data() { switchRows(); }
    void panelWorkspaceAnnouncesTheSwitchOnce();
    void aSwayRestartedAtTheSameSocketIsReachedAtOnce();
    void aSilentSwayEndsTheCallAndTheNextOneConnectsAgain();
    void aStoppedSwayAnswersNothingAndARestartedOneIsFound();

private:
    Window* window(const QString& name);
    bool focusBySway(const QString& name);
    static void switchRows();

    std::unique_ptr<HeadlessSway> m_sway;
    QString m_xwaylandDisplay;
    QTemporaryDir m_folder;
    Window m_first;
    Window m_second;
    Window m_x11;
    Window m_twins;  // two windows of one process
    SwayWindows m_windows;  // $SWAYSOCK at each call
    std::unique_ptr<X11PanelWorkspace> m_workspace;  // over sway's XWayland and the session's windows
};

void SwayWindowsTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_sway = std::make_unique<HeadlessSway>();
    QString error;
    if (!m_sway->start(u"xwayland enable"_s, &error))
        QFAIL(qPrintable(u"sway does not start headless: "_s + error));
    const QString display = m_sway->xwaylandDisplay(&error);
    if (display.isEmpty())
        QFAIL(qPrintable(error));
    m_xwaylandDisplay = display;
    if (!m_first.start(m_folder.path(), u"sovri.test.First"_s, {}, &error)
        || !m_x11.start(m_folder.path(), {}, display, &error)
        || !m_twins.start(m_folder.path(), u"sovri.test.Twins"_s, {}, &error, {u"--second-window"_s})
        || !m_second.start(m_folder.path(), u"sovri.test.Second"_s, {}, &error))
        QFAIL(qPrintable(error));
}

void SwayWindowsTest::cleanupTestCase()
{
    m_workspace.reset();
    DesktopFocus::useWaylandSession(nullptr);
    m_first.stop();
    m_second.stop();
    m_x11.stop();
    m_twins.stop();
    m_sway.reset();
}

Window* SwayWindowsTest::window(const QString& name)
{
    if (name == u"first"_s)
        return &m_first;
    if (name == u"second"_s)
        return &m_second;
    if (name == u"twins"_s)
        return &m_twins;
    return name == u"x11"_s ? &m_x11 : nullptr;
}

// Focus moved by sway's own command, not the code under test. An XWayland window is not told
// when a native one takes the focus, so only a native one is waited for as well.
bool SwayWindowsTest::focusBySway(const QString& name)
{
    const Window* target = window(name);
    return m_sway->swaymsg({u"[pid=%1] focus"_s.arg(target->pid())}) == 0
        && waitUntil([&] { return m_sway->focusedPid() == target->pid(); })
        && (target->expected().xwayland || waitUntil([&] { return target->hasFocus(); }));
}

void SwayWindowsTest::activeNamesTheFocusedWindow_data()
{
    QTest::addColumn<QString>("focused");
    QTest::newRow("a native window") << "first";
    QTest::newRow("another native window") << "second";
    QTest::newRow("an XWayland window, by its class") << "x11";
}

void SwayWindowsTest::activeNamesTheFocusedWindow()
{
    QFETCH(QString, focused);
    QVERIFY(focusBySway(focused));
    QCOMPARE(described(m_windows.active()), described(std::optional(window(focused)->expected())));
}

void SwayWindowsTest::activateMovesTheFocusThere_data()
{
    QTest::addColumn<QString>("from");  // a window, or "empty" for an empty workspace
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("byAppId");
    QTest::newRow("by pid and app_id") << "second" << "first" << true;
    QTest::newRow("by pid alone") << "first" << "second" << false;
    QTest::newRow("an XWayland window by pid and class") << "first" << "x11" << true;
    QTest::newRow("a native window from an XWayland one") << "x11" << "second" << true;
    QTest::newRow("from an empty workspace") << "empty" << "first" << true;
}

void SwayWindowsTest::activateMovesTheFocusThere()
{
    QFETCH(QString, from);
    QFETCH(QString, target);
    QFETCH(bool, byAppId);
    const Window* chosen = window(target);
    if (from == u"empty"_s)
        QCOMPARE(m_sway->swaymsg({u"workspace"_s, u"sovri-empty"_s}), 0);
    else
        QVERIFY(focusBySway(from));
    QVERIFY(m_sway->focusedPid() != chosen->pid());
    if (!chosen->expected().xwayland)
        QVERIFY(chosen->waitForFocusOut());
    // An XWayland window that still believes it has the focus is told nothing new.
    const bool toldOfFocus = !chosen->hasFocus();
    const qsizetype events = chosen->focusEvents().size();

    QVERIFY(m_windows.activate(chosen->pid(), byAppId ? std::optional(chosen->expected().appId) : std::nullopt));
    QCOMPARE(m_sway->focusedPid(), qint64(chosen->pid()));
    if (toldOfFocus)
        QVERIFY2(chosen->waitForFocusIn(events), qPrintable(chosen->focusEvents().join(u", "_s)));
    QCOMPARE(described(m_windows.active()), described(std::optional(chosen->expected())));
}

// A process with two windows: the one it had focused last, as sway's focus order says.
void SwayWindowsTest::activateChoosesTheWindowFocusedLast_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("the first window") << windowTitle;
    QTest::newRow("the second window") << windowTitle + u" 2"_s;
}

void SwayWindowsTest::activateChoosesTheWindowFocusedLast()
{
    QFETCH(QString, title);
    QCOMPARE(m_sway->swaymsg({u"[pid=%1 title=\"^%2$\"] focus"_s.arg(m_twins.pid()).arg(title)}), 0);
    QVERIFY(focusBySway(u"first"_s));

    QVERIFY(m_windows.activate(m_twins.pid(), m_twins.expected().appId));
    const std::optional<NativeWindow> active = m_windows.active();
    QVERIFY(active);
    QCOMPARE(active->processIdentifier, m_twins.pid());
    QCOMPARE(active->title, title);
}

void SwayWindowsTest::activateRefusesAndNothingMoves_data()
{
    QTest::addColumn<QString>("process");  // a window, "gone", "ourselves" or "none"
    QTest::addColumn<QString>("appId");    // none when empty
    QTest::newRow("a window's pid with an app_id it does not have") << "first" << "sovri.test.Other";
    QTest::newRow("a window's pid with another window's app_id") << "first" << "sovri.test.Second";
    QTest::newRow("an app_id in another case") << "first" << "sovri.test.first";
    QTest::newRow("an XWayland window's pid with an app_id") << "x11" << "sovri.test.First";
    QTest::newRow("a process that has ended") << "gone" << "";
    QTest::newRow("a process without a window") << "ourselves" << "";
    QTest::newRow("no process") << "none" << "";
}

void SwayWindowsTest::activateRefusesAndNothingMoves()
{
    QFETCH(QString, process);
    QFETCH(QString, appId);
    qint32 pid = 0;
    if (Window* named = window(process)) {
        pid = named->pid();
    } else if (process == u"gone"_s) {
        QProcess ended;
        ended.start(u"true"_s, QStringList());
        QVERIFY(ended.waitForStarted());
        pid = qint32(ended.processId());
        QVERIFY(ended.waitForFinished());
    } else if (process == u"ourselves"_s) {
        pid = qint32(getpid());
    }
    QVERIFY(pid != 0 || process == u"none"_s);
    QVERIFY(focusBySway(u"second"_s));
    const qsizetype events = m_second.focusEvents().size();

    QVERIFY(!m_windows.activate(pid, appId.isEmpty() ? std::nullopt : std::optional(appId)));
    // sway applies a command before it answers: a focus sent would show at once.
    QCOMPARE(described(m_windows.active()), described(std::optional(m_second.expected())));
    QCOMPARE(m_second.focusEvents().size(), events);
}

void SwayWindowsTest::anEmptyWorkspaceHasNoActiveWindow()
{
    QVERIFY(focusBySway(u"first"_s));
    QCOMPARE(m_sway->swaymsg({u"workspace"_s, u"sovri-empty"_s}), 0);
    QCOMPARE(described(m_windows.active()), described(std::nullopt));
    // Back where the windows are: the one focused there before has it again.
    QCOMPARE(m_sway->swaymsg({u"workspace"_s, u"1"_s}), 0);
    QCOMPARE(described(m_windows.active()), described(std::optional(m_first.expected())));
}

// One connection behind a lock: replies never cross between callers.
void SwayWindowsTest::callsFromManyThreadsAtOnce()
{
    QVERIFY(focusBySway(u"second"_s));
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                if ((t + i) % 2 == 0 ? m_windows.active() != m_second.expected()
                                     : !m_windows.activate(m_second.pid(), m_second.expected().appId))
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(described(m_windows.active()), described(std::optional(m_second.expected())));
}

void SwayWindowsTest::switchRows()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("native to native") << "first" << "second";
    QTest::newRow("native to XWayland") << "second" << "x11";
    QTest::newRow("XWayland to native") << "x11" << "first";
}

// Heard on the watch's own connection, the new window named at once; a dropped watch hears nothing.
void SwayWindowsTest::focusWatchHearsTheSwitch()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QVERIFY(focusBySway(from));
    SwayWindows windows(m_sway->socketPath());
    std::atomic<int> heard = 0;
    std::atomic<int> heardByDropped = 0;
    // The dropped watch first: the watches are told in turn, so it would be told before `heard` moves.
    std::shared_ptr<void> dropped = windows.watchFocus([&] { ++heardByDropped; });
    std::shared_ptr<void> watch = windows.watchFocus([&] { ++heard; });
    QVERIFY(watch && dropped);
    // Told once subscribed: from then on every switch is heard.
    QVERIFY(waitUntil([&] { return heard > 0; }));
    dropped.reset();
    const int droppedBefore = heardByDropped;
    const int before = heard;

    QVERIFY(focusBySway(to));
    QVERIFY(waitUntil([&] { return heard > before; }));
    QCOMPARE(described(windows.active()), described(std::optional(window(to)->expected())));
    QCOMPARE(heardByDropped.load(), droppedBefore);
}

// The workspace on sway's XWayland, as the program is: a native switch comes from sway's events,
// one to or from an XWayland window from X11's as well, and either is announced once. The switch to
// the twins' window after it shows that nothing else came between.
void SwayWindowsTest::panelWorkspaceAnnouncesTheSwitchOnce()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    if (!m_workspace) {
        auto compositor = std::make_shared<SwayWindows>(m_sway->socketPath());
        DesktopFocus::useWaylandSession(compositor);
        // Subscribed before the workspace watches: it then hears every switch made here.
        std::atomic<int> heard = 0;
        const std::shared_ptr<void> subscribed = compositor->watchFocus([&] { ++heard; });
        QVERIFY(waitUntil([&] { return heard > 0; }));
        m_workspace = std::make_unique<X11PanelWorkspace>(m_xwaylandDisplay.toUtf8());
        m_workspace->startObserving();
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->isObserving(), 30000);
    }
    X11PanelWorkspace* workspace = m_workspace.get();
    QVERIFY(focusBySway(from));
    QTRY_COMPARE_WITH_TIMEOUT(QCoro::waitFor(workspace->frontmostProcess()), std::optional(window(from)->pid()), 30000);
    QSignalSpy announced(workspace, &PanelWorkspace::applicationActivated);
    const auto pids = [&] {
        QList<qint32> seen;
        for (const QList<QVariant>& signal : std::as_const(announced))
            seen << signal.at(0).value<std::optional<qint32>>().value_or(0);
        return seen;
    };

    QVERIFY(focusBySway(to));
    QTRY_VERIFY_WITH_TIMEOUT(pids().contains(window(to)->pid()), 30000);
    QVERIFY(focusBySway(u"twins"_s));
    QTRY_VERIFY_WITH_TIMEOUT(pids().contains(m_twins.pid()), 30000);
    // What the move to `from` still announced comes first.
    QList<qint32> seen = pids();
    while (!seen.isEmpty() && seen.first() == window(from)->pid())
        seen.removeFirst();
    const QList<qint32> expected{window(to)->pid(), m_twins.pid()};
    QCOMPARE(seen.mid(0, 2), expected);
}

// The connection kept from the sway before is seen to be gone: the first call reaches the new one.
void SwayWindowsTest::aSwayRestartedAtTheSameSocketIsReachedAtOnce()
{
    const QString path = m_folder.filePath(u"restarted.sock"_s);
    SwayWindows windows(path);
    {
        FakeSway before(path, treeFocusing(111));
        QVERIFY(before.listening());
        QCOMPARE(windows.active().value_or(NativeWindow()).processIdentifier, 111);
    }
    FakeSway after(path, treeFocusing(222));
    QVERIFY(after.listening());
    QCOMPARE(windows.active().value_or(NativeWindow()).processIdentifier, 222);
    QVERIFY(windows.activate(222, std::nullopt));
}

// A request left unanswered ends at its deadline, and its connection with it: a late reply can
// never be taken for the next request's.
void SwayWindowsTest::aSilentSwayEndsTheCallAndTheNextOneConnectsAgain()
{
    const QString path = m_folder.filePath(u"silent.sock"_s);
    FakeSway sway(path, treeFocusing(333));
    QVERIFY(sway.listening());
    SwayWindows windows(path);
    sway.setSilent(true);
    QCOMPARE(described(windows.active()), described(std::nullopt));
    sway.setSilent(false);
    QCOMPARE(windows.active().value_or(NativeWindow()).processIdentifier, 333);
    QCOMPARE(sway.connections(), 2);
}

void SwayWindowsTest::aStoppedSwayAnswersNothingAndARestartedOneIsFound()
{
    QVERIFY(focusBySway(u"second"_s));
    SwayWindows pinned(m_sway->socketPath());
    QCOMPARE(described(pinned.active()), described(std::optional(m_second.expected())));
    std::atomic<int> heard = 0;
    const std::shared_ptr<void> watch = m_windows.watchFocus([&] { ++heard; });
    QVERIFY(waitUntil([&] { return heard > 0; }));
    m_first.stop();
    m_second.stop();
    m_x11.stop();
    m_twins.stop();
    m_sway->stop();
    QCOMPARE(described(m_windows.active()), described(std::nullopt));
    QVERIFY(!m_windows.activate(m_second.pid(), std::nullopt));
    QCOMPARE(described(pinned.active()), described(std::nullopt));
    const int heardBefore = heard;

    // Another sway, at another socket ($SWAYSOCK follows it).
    m_sway = std::make_unique<HeadlessSway>();
    QString error;
    if (!m_sway->start({}, &error))
        QFAIL(qPrintable(u"sway does not start again: "_s + error));
    if (!m_first.start(m_folder.path(), u"sovri.test.Again"_s, {}, &error))
        QFAIL(qPrintable(error));
    QCOMPARE(described(m_windows.active()), described(std::optional(m_first.expected())));
    QVERIFY(m_windows.activate(m_first.pid(), m_first.expected().appId));
    // The watch follows $SWAYSOCK to the new sway too.
    QVERIFY(waitUntil([&] { return heard > heardBefore; }));
    // The one made for the old socket stays with it.
    QCOMPARE(described(pinned.active()), described(std::nullopt));
}

QTEST_GUILESS_MAIN(SwayWindowsTest)

#include "tst_swaywindows.moc"
