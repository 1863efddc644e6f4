// The sway back-end of the desktop shortcuts against a real sway, headless, with a native Wayland
// window focused and keys and clicks from sway's virtual keyboard and pointer (and from wtype).

#include "linux/hotkeys/SwayIpc.h"
#include "linux/hotkeys/SwayShortcuts.h"

#include "core/model/hotkeys/HotkeyNormalization.h"

#include "HeadlessSway.h"
#include "ShortcutEdgeNames.h"
#include "SwayVirtualInput.h"

#include <QTest>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Edge = DesktopShortcuts::Edge;

namespace {

// The ceiling for the polling QTRY checks, in milliseconds. They return as soon as their condition
// holds, so only a failing check takes the full 15 seconds.
constexpr int waitMs = 15000;

// The user's own lines of the test configuration: a binding that is theirs, and a variable.
const QString userConfig = QStringLiteral("set $mod Mod4\n"
                                          "bindsym $mod+Return nop user-terminal\n"
                                          "bindsym Ctrl+Alt+t nop user-own\n");

// What the back-end reported, from its thread.
class Reports {
public:
    // The callable keeps a pointer to this object, so a Reports has to outlive the back-end it is
    // handed to. The tests declare it before their SwayShortcuts, and reverse destruction order
    // does the rest.
    DesktopShortcuts::Sink sink()
    {
        return [this](const QString& id, Edge edge) {
            // The back-end calls this on its own thread while the test thread polls reports(),
            // hence the lock on both sides.
            std::lock_guard lock(m_mutex);
            m_reports.append(id + QLatin1Char(' ') + edgeName(edge));
        };
    }
    DesktopShortcuts::Notices noticeSink()
    {
        return [this](const QString& text) {
            std::lock_guard lock(m_mutex);
            m_notices.append(text);
        };
    }
    // Returns a copy made under the lock, so a polling check compares a snapshot that the
    // back-end's thread cannot change meanwhile.
    QStringList reports() const
    {
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    QStringList notices() const
    {
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    // Takes no lock itself: reports() already does, and std::mutex is not recursive, so locking
    // here as well would deadlock.
    qsizetype count() const { return reports().size(); }
    // Drops reports and notices together under one lock. A later check of either list therefore
    // covers only what arrived since.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_reports.clear();
        m_notices.clear();
    }

private:
    // Mutable because the const accessors have to lock it too.
    mutable std::mutex m_mutex;
    QStringList m_reports;
    QStringList m_notices;
};

// Finds the first default for the action. A missing one aborts the whole test program through
// qFatal, so callers need not check the result.
const HotkeyDefinition& defaultDefinition(HotkeyAction action)
{
    for (const HotkeyDefinition& definition : defaultHotkeys()) {
        if (definition.action == action)
            return definition;
    }
    qFatal("no default for the action");
}

// Builds the same "id edge" text that Reports::sink() records, so expected and received reports
// compare as plain strings. Change both together.
QString report(const HotkeyDefinition& definition, Edge edge)
{
    return definition.id() + QLatin1Char(' ') + edgeName(edge);
}

// The last field, "test", is the name that takenOrRefusedIsANotice expects to read back inside its
// notices.
HotkeyDefinition combination(HotkeyAction action, qint64 keyCode, quint64 modifiers, ShortcutActivation activation)
{
    return {action, keyCode, modifiers, false, activation, QStringLiteral("test")};
}

// Stored key codes of the letters used here (their US positions).
constexpr qint64 keyD = 2, keyT = 17;

// A stand-in for sway's socket that answers every command with a refusal: sway itself refuses none
// of the commands we send it (it overwrites a binding of the same keys instead), yet its reply may
// say success=false, and then the user must hear sway's reason.
class RefusingSway {
public:
    // The socket is bound and listening before the thread starts, so a client may connect as soon
    // as the constructor returns: the connection waits in the backlog until serve() accepts it.
    explicit RefusingSway(const QString& path) : m_path(path)
    {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed on purpose: the memcpy below copies the path without its terminator, and the
        // zeros left behind it end the string.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toLocal8Bit();
        std::memcpy(address.sun_path, bytes.constData(), std::size_t(bytes.size()));
        ::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // shutdown() comes first because on Linux it wakes the thread blocked in accept(), which
    // close() alone does not. With accept() failing, serve() leaves its loop and can be joined.
    ~RefusingSway()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        // serve() in turn joins its client threads, and each of those ends when its connection
        // does. The back-end talking to this object must therefore be destroyed first, or this
        // join keeps waiting.
        m_thread.join();
        ::unlink(m_path.toLocal8Bit().constData());
    }

private:
    // Accepts until the listener is shut down, then waits for the clients still being served.
    void serve()
    {
        // One thread per connection, so that a connection which stays open and quiet does not keep
        // another from being answered.
        std::vector<std::thread> clients;
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                break;
            // The descriptor is captured by value, since the loop's variable is gone by the next
            // accept(). The thread owns it and closes it when its loop ends.
            clients.emplace_back([fd] {
                for (;;) {
                    // An i3-ipc message starts with the 6 characters "i3-ipc", a 4-byte payload
                    // length and a 4-byte message type: 6 + 4 + 4 = 14 bytes.
                    char header[14];
                    // A stream socket may hand over a message in pieces, and MSG_WAITALL waits for
                    // the whole header. A short count means the peer has closed or the read
                    // failed, which ends this client.
                    if (::recv(fd, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
                        break;
                    quint32 fields[2];
                    // Skips the 6 magic characters, leaving the length in fields[0] and the type
                    // in fields[1]. Copied rather than cast, because offset 6 is not aligned for a
                    // quint32; i3-ipc uses the host's byte order, so nothing is swapped.
                    std::memcpy(fields, header + 6, sizeof fields);
                    // The payload is read only to get it out of the stream, so that the next
                    // header starts at the right byte. Its content has no influence on the answer.
                    QByteArray payload(qsizetype(fields[0]), '\0');
                    if (fields[0] && ::recv(fd, payload.data(), fields[0], MSG_WAITALL) != ssize_t(fields[0]))
                        break;
                    // The answer for every message type not singled out below, so that only
                    // commands are refused and the rest of the conversation goes on.
                    QByteArray answer = "{\"success\":true}";
                    if (fields[1] == SwayIpc::runCommand)
                        answer = "[{\"success\":false,\"parse_error\":false,\"error\":\"Unknown key 'd'\"}]";
                    else if (fields[1] == SwayIpc::getConfig)
                        answer = "{\"config\":\"\"}";
                    // The reply has the same frame as a request and repeats the request's type, by
                    // which the client recognises it.
                    QByteArray reply("i3-ipc");
                    const quint32 out[2] = {quint32(answer.size()), fields[1]};
                    reply.append(reinterpret_cast<const char*>(out), sizeof out).append(answer);
                    // With MSG_NOSIGNAL a peer that has already gone makes send() fail, which ends
                    // the loop; without it SIGPIPE would kill the test program.
                    if (::send(fd, reply.constData(), std::size_t(reply.size()), MSG_NOSIGNAL) != reply.size())
                        break;
                }
                ::close(fd);
            });
        }
        for (std::thread& client : clients)
            client.join();
    }

    QString m_path;
    int m_listener = -1;
    std::thread m_thread;
};

// Processor time used by all threads of this process, not elapsed time: a thread that sleeps adds
// nothing and one that spins adds about a second per second. A reading of 1 s and 250000000 ns
// gives 1.25.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

// The slots share one sway, one focused window and one set of virtual devices, while each test
// that needs a back-end creates its own. Whatever a test leaves bound in sway, or a key it leaves
// down, would reach the tests after it. Qt Test runs the slots in the order they are declared,
// which swayQuittingIsOneNotice relies on.
class SwayShortcutsTest : public QObject {
    Q_OBJECT

private:
    HeadlessSway m_sway;
    SwayVirtualInput m_input;

    // Chords separated by commas, each pressed in order and released in reverse: "Control_L c";
    // "Control_L click" holds Ctrl while the pointer clicks in the window; "wtype …" runs wtype,
    // whose keymap holds only the keys it sends (and no modifier map, hence its -M).
    bool perform(const QString& gesture)
    {
        // The prefix is six characters long, which is what mid(6) below drops. The rest is split
        // at spaces, so no wtype argument can contain one.
        if (gesture.startsWith(QLatin1String("wtype "))) {
            // A device of its own each run, whose first key is lost: a throwaway Shift first.
            const QStringList arguments = QStringList{QStringLiteral("-P"), QStringLiteral("Shift_L"), QStringLiteral("-p"),
                                                      QStringLiteral("Shift_L")}
                + gesture.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            return ChildProcess::run(QStringLiteral("wtype"), arguments, 10s) == 0;
        }
        if (gesture == QLatin1String("Control_L click")) {
            // Counted before the click, so that an earlier click in the window's event list cannot
            // satisfy the wait. Ctrl is let go only after the window has reported the click with
            // Ctrl held.
            const qsizetype from = m_sway.windowEvents().size();
            return m_input.press(QStringLiteral("Control_L")) && m_input.click(640, 360)
                && m_sway.waitForWindowEvent(QStringLiteral("button Ctrl+Left"), from, 10s)
                && m_input.release(QStringLiteral("Control_L"));
        }
        // "Control_L Alt_L t, Control_L" becomes two chords, [Control_L, Alt_L, t] and
        // [Control_L]. The space after the comma yields an empty part, which SkipEmptyParts
        // removes.
        for (const QString& chord : gesture.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!m_input.chord(chord.split(QLatin1Char(' '), Qt::SkipEmptyParts)))
                return false;
        }
        return true;
    }
    // The binding being live once our thread is through its queue.
    void started(SwayShortcuts& shortcuts, const QList<HotkeyDefinition>& definitions, Reports& reports)
    {
        shortcuts.start(definitions, reports.sink(), reports.noticeSink());
        shortcuts.flush();
    }
    // After a reload the back-end binds again once sway's event reached it: tried until it fires.
    bool firesWithin(const QStringList& keys, Reports& reports, std::chrono::milliseconds deadline)
    {
        // Each round presses the whole chord again and waits up to 300 ms for a report. Several
        // rounds may end up reporting, so callers look at the first report or search the list
        // instead of comparing all of it.
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            m_input.chord(keys);
            // A report of any shortcut counts, including one left from an earlier step, so callers
            // that reuse a Reports clear it first.
            if (QTest::qWaitFor([&] { return reports.count() > 0; }, 300))
                return true;
        }
        return false;
    }

private slots:
    // The order matters: the window and the virtual devices both need a running sway, whose
    // display name is known only once it is up. A failure here makes Qt Test skip all the other
    // slots.
    void initTestCase()
    {
        QString error;
        if (!m_sway.start(userConfig, &error))
            QFAIL(qPrintable(QStringLiteral("sway did not start headless: ") + error));
        if (!m_sway.startWindow(&error))
            QFAIL(qPrintable(error));
        if (!m_input.connect(m_sway.waylandDisplay(), &error))
            QFAIL(qPrintable(QStringLiteral("no virtual keyboard and pointer: ") + error));
    }

    // After a full run sway has already been stopped by the last test, so this is then a second
    // stop(). It does the work when only some of the tests were selected.
    void cleanupTestCase() { m_sway.stop(); }

    void bindingsFor_data()
    {
        QTest::addColumn<QList<HotkeyDefinition>>("definitions");
        QTest::addColumn<QStringList>("commands");
        const HotkeyDefinition& dictate = defaultDefinition(HotkeyAction::dictate);
        const HotkeyDefinition& translate = defaultDefinition(HotkeyAction::translate);
        const HotkeyDefinition& paste = defaultDefinition(HotkeyAction::pasteLastResult);
        // sway binds a key symbol, and the left and right Ctrl have different ones, so a tap of
        // "Ctrl" takes two bindings.
        QTest::newRow("Ctrl tap, both keys") << QList{dictate}
                                             << QStringList{u"bindsym --release --no-repeat Control_L nop tag"_s,
                                                            u"bindsym --release --no-repeat Control_R nop tag"_s};
        // The key going down last is the bound key and the other one its modifier. Shift then left
        // Ctrl matches Shift+Control_L, and Ctrl then left Shift matches Ctrl+Shift_L; with both
        // sides of each key that makes four bindings.
        QTest::newRow("Ctrl+Shift tap, whichever goes down last")
            << QList{translate}
            << QStringList{u"bindsym --release --no-repeat Shift+Control_L nop tag"_s,
                           u"bindsym --release --no-repeat Shift+Control_R nop tag"_s,
                           u"bindsym --release --no-repeat Ctrl+Shift_L nop tag"_s,
                           u"bindsym --release --no-repeat Ctrl+Shift_R nop tag"_s};
        // A toggle acts on the press alone, so it needs no --release binding.
        QTest::newRow("toggle combination: press only") << QList{paste}
                                                        << QStringList{u"bindsym --no-repeat Ctrl+Alt+v nop tag"_s};
        // A hold needs both edges, hence the same combination bound twice, differing only in
        // --release. The command modifier is written Mod4.
        QTest::newRow("hold combination: press and release")
            << QList{combination(HotkeyAction::dictate, keyD, ModifierFlag::control | ModifierFlag::command,
                                 ShortcutActivation::hold)}
            << QStringList{u"bindsym --no-repeat Ctrl+Mod4+d nop tag"_s, u"bindsym --release --no-repeat Ctrl+Mod4+d nop tag"_s};
        // Key code 59 without any modifier flags must give the same two bindings as the Ctrl tap
        // above.
        QTest::newRow("a modifier key code is a modifier-only shortcut")
            << QList{HotkeyDefinition{HotkeyAction::dictate, 59, 0, false, ShortcutActivation::toggle, {}}}
            << QStringList{u"bindsym --release --no-repeat Control_L nop tag"_s,
                           u"bindsym --release --no-repeat Control_R nop tag"_s};
        // The definition yields no binding at all, rather than one on plain "d" that would fire
        // during typing.
        QTest::newRow("the function key cannot be bound")
            << QList{HotkeyDefinition{HotkeyAction::dictate, keyD, ModifierFlag::function, false,
                                      ShortcutActivation::toggle, {}}}
            << QStringList{};
    }
    void bindingsFor()
    {
        QFETCH(QList<HotkeyDefinition>, definitions);
        QFETCH(QStringList, commands);
        QStringList made;
        // Taken by value because the tag is overwritten below. For the row without bindings the
        // body never runs.
        for (SwayShortcuts::Binding binding : SwayShortcuts::bindingsFor(definitions)) {
            QCOMPARE(binding.definitionID, definitions.first().id());
            // A fixed tag, so that the bind commands can be compared as whole strings.
            binding.tag = QStringLiteral("tag");
            made.append(binding.bindCommand());
            // Removed with the flags it was bound with.
            QCOMPARE(binding.unbindCommand(), QStringLiteral("unbindsym %1 %2").arg(binding.flags, binding.combination));
        }
        // Compares the order of the commands as well as their text.
        QCOMPARE(made, commands);
    }

    void bindingsInConfig_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("bindings");
        // Whatever the user's spelling, the result is in the form the back-end uses for its own
        // combinations, so the two can be compared as text: Mod1+Control+Shift+V turns into
        // Ctrl+Shift+Alt+v, with aliases replaced, modifiers in a fixed order and the letter in
        // lower case.
        QTest::newRow("plain, flags, spellings and case")
            << (u"bindsym Mod1+Control+Shift+V exec a\n  bindsym --release --no-repeat ctrl+q kill\n"
                       "bindsym Mod4+F5 reload\n"_s)
            << QStringList{u"Ctrl+Shift+Alt+v"_s, u"Ctrl+q"_s, u"Mod4+F5"_s};
        // $mod is also the beginning of $mod2. Replacing it first would turn $mod2+x into Mod42+x;
        // with the longest name first it becomes Ctrl+x.
        QTest::newRow("variables, the longest name first")
            << (u"set $mod Mod4\nset $mod2 Ctrl\nbindsym $mod2+x nop\nbindsym $mod+Return exec foot\n"_s)
            << QStringList{u"Ctrl+x"_s, u"Mod4+Return"_s};
        // Inside a bindsym block the lines carry no bindsym word of their own. The binding in mode
        // "resize" is left out because it does not apply in the default mode, while an explicit
        // "mode default" block counts.
        QTest::newRow("blocks: bindings of the default mode only")
            << (u"bindsym {\n  Mod4+1 workspace 1\n  Mod4+2 workspace 2\n}\n"
                       "mode \"resize\" {\n  bindsym Left resize shrink width 10px\n}\n"
                       "mode default {\n bindsym Mod4+3 workspace 3\n}\n"_s)
            << QStringList{u"Mod4+1"_s, u"Mod4+2"_s, u"Mod4+3"_s};
        // Mod4+a and Mod4+A come down to the same combination, which is listed once.
        QTest::newRow("comments, codes, mouse buttons and duplicates left out")
            << (u"# bindsym Mod4+z nop\nbindcode Mod4+38 nop\nbindsym --whole-window Mod4+button1 nop\n"
                       "bindsym Mod4+a nop\nbindsym Mod4+A nop\n"_s)
            << QStringList{u"Mod4+a"_s};
    }
    void bindingsInConfig()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, bindings);
        QCOMPARE(SwayShortcuts::bindingsInConfig(config), bindings);
    }

    void configuredBindingsOverIpc()
    {
        // Both bindings of userConfig, in file order and with $mod already replaced by Mod4.
        QCOMPARE(SwayShortcuts::configuredBindings(), (QStringList{u"Mod4+Return"_s, u"Ctrl+Alt+t"_s}));
        // With no socket at that path the result is an empty list, the same as for a configuration
        // without bindings.
        QCOMPARE(SwayShortcuts::configuredBindings(m_sway.socketPath() + QStringLiteral(".none")), QStringList{});
    }

    void defaultsFire_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QStringList>("expected");
        const HotkeyDefinition& dictate = defaultDefinition(HotkeyAction::dictate);
        const HotkeyDefinition& translate = defaultDefinition(HotkeyAction::translate);
        const HotkeyDefinition& paste = defaultDefinition(HotkeyAction::pasteLastResult);
        // Twice: the first tap starts the dictation, the second finishes it.
        QTest::newRow("Ctrl tap, twice") << u"Control_L, Control_L"_s
                                         << QStringList{report(dictate, Edge::tapped), report(dictate, Edge::tapped)};
        QTest::newRow("right Ctrl tap") << u"Control_R"_s << QStringList{report(dictate, Edge::tapped)};
        // One report only: Shift comes up first and completes the translate tap, and Ctrl coming
        // up after it must not count as a dictate tap too.
        QTest::newRow("Ctrl then Shift") << u"Control_L Shift_L"_s << QStringList{report(translate, Edge::tapped)};
        QTest::newRow("Shift then Ctrl") << u"Shift_R Control_L"_s << QStringList{report(translate, Edge::tapped)};
        // Reported on the press of v. Letting go of Ctrl at the end of the chord must not add a
        // tap.
        QTest::newRow("Ctrl+Alt+V") << u"Control_L Alt_L v"_s << QStringList{report(paste, Edge::pressed)};
        // Keysym bindings fire for a device with a keymap of its own, where codes differ.
        QTest::newRow("Ctrl tap from wtype") << u"wtype -P Control_L -M ctrl -p Control_L -m ctrl"_s
                                             << QStringList{report(dictate, Edge::tapped)};
        QTest::newRow("Ctrl+Alt+V from wtype")
            << u"wtype -P Control_L -M ctrl -P Alt_L -M alt -k v -p Alt_L -m alt -p Control_L -m ctrl"_s
            << QStringList{report(paste, Edge::pressed)};
    }
    void defaultsFire()
    {
        QFETCH(QString, gesture);
        QFETCH(QStringList, expected);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, defaultHotkeys(), reports);
        QVERIFY(perform(gesture));
        QTRY_COMPARE_WITH_TIMEOUT(reports.reports(), expected, waitMs);
        // The user's configuration uses none of the default combinations, so binding them must not
        // produce a notice.
        QCOMPARE(reports.notices(), QStringList{});
    }

    void holdGivesPressThenRelease_data()
    {
        // The keys let go in this order, and how many of them are up when the release is reported:
        // sway reports it at the first key event that no longer matches the combination, and with
        // Ctrl let go first that is the next key's (the modifiers of a key event are those before it).
        QTest::addColumn<QStringList>("releases");
        QTest::addColumn<int>("releasedAfter");
        // Letting go of d already breaks the combination, so the release is due with one key up.
        QTest::newRow("the letter first") << QStringList{u"d"_s, u"Alt_L"_s, u"Control_L"_s} << 1;
        // Ctrl's own key event still counts Ctrl as held, so nothing is reported yet. The event of
        // Alt_L is the first one without Ctrl, so the release comes with two keys up while d is
        // still down.
        QTest::newRow("Ctrl first") << QStringList{u"Control_L"_s, u"Alt_L"_s, u"d"_s} << 2;
    }
    void holdGivesPressThenRelease()
    {
        QFETCH(QStringList, releases);
        QFETCH(int, releasedAfter);
        const HotkeyDefinition hold =
            combination(HotkeyAction::dictate, keyD, ModifierFlag::control | ModifierFlag::option, ShortcutActivation::hold);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, {hold}, reports);
        QVERIFY(m_input.press(QStringLiteral("Control_L")) && m_input.press(QStringLiteral("Alt_L")));
        QVERIFY(m_input.press(QStringLiteral("d")));
        // Waits for the press before any key is let go, so the two edges are seen separately and
        // the press cannot depend on the release.
        QTRY_COMPARE_WITH_TIMEOUT(reports.reports(), QStringList{report(hold, Edge::pressed)}, waitMs);
        for (const QString& key : releases.first(releasedAfter))
            QVERIFY(m_input.release(key));
        QTRY_COMPARE_WITH_TIMEOUT(reports.reports(), (QStringList{report(hold, Edge::pressed), report(hold, Edge::released)}),
                                  waitMs);
        // Lets go of the remaining keys, so that the next chord, and the next test, starts with
        // none of them down.
        for (const QString& key : releases.mid(releasedAfter))
            QVERIFY(m_input.release(key));
        // One hold, one release: nothing more once every key is up.
        QVERIFY(perform(u"Control_L Alt_L d"_s));
        // Two reports from the first hold and two from the second, complete one.
        QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 4, waitMs);
    }

    void othersDoNotFire_data()
    {
        QTest::addColumn<QString>("gesture");
        // What the window must have seen of it: the keys reach the application.
        QTest::addColumn<QString>("seen");
        QTest::newRow("Ctrl+C") << u"Control_L c"_s << (u"press Ctrl+C"_s);
        QTest::newRow("Ctrl+Shift+C") << u"Control_L Shift_L c"_s << (u"press Ctrl+Shift+C"_s);
        // Part of a combination's modifiers is not enough: Ctrl+V must not match Ctrl+Alt+v.
        QTest::newRow("Ctrl+V, Alt left out") << u"Control_L v"_s << (u"press Ctrl+V"_s);
        // Without commas this is a single chord, whose letters go down in order. O is the last, so
        // once the window has seen it the others have gone before.
        QTest::newRow("typing") << u"h e l l o"_s << (u"press O"_s);
        QTest::newRow("Ctrl+click") << u"Control_L click"_s << (u"button Ctrl+Left"_s);
    }
    void othersDoNotFire()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, seen);
        const HotkeyDefinition& paste = defaultDefinition(HotkeyAction::pasteLastResult);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, defaultHotkeys(), reports);
        // Taken just before the gesture, so that key events of earlier tests do not pass for this
        // one's.
        const qsizetype from = m_sway.windowEvents().size();
        QVERIFY2(perform(gesture), qPrintable(m_sway.windowEvents().mid(from).join(u'\n')));
        QVERIFY2(m_sway.waitForWindowEvent(seen, from, 10s), qPrintable(m_sway.windowEvents().mid(from).join(u'\n')));
        // A shortcut of another report after it: sway sends events in order, so once that one is
        // here, any report of the gesture would be too.
        QVERIFY(perform(QStringLiteral("Control_L Alt_L v")));
        QTRY_VERIFY_WITH_TIMEOUT(reports.reports().contains(report(paste, Edge::pressed)), waitMs);
        // The first argument names the data row, so the expected failure applies to Ctrl+click
        // alone, and only to the next comparison: nothing may be put between the two. Should that
        // row ever pass, Qt Test reports the unexpected pass as a failure.
        QEXPECT_FAIL("Ctrl+click",
                     "sway 1.7 tells no IPC client of pointer buttons and fires a --release binding of Ctrl "
                     "after Ctrl+click",
                     Continue);
        QCOMPARE(reports.reports(), QStringList{report(paste, Edge::pressed)});
    }

    void otherInstancesTagsAreNotOurs()
    {
        const HotkeyDefinition& paste = defaultDefinition(HotkeyAction::pasteLastResult);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, {paste}, reports);
        // Has the form of our own tags but carries another process id, as the binding of a second
        // running instance would.
        const QString foreign = QStringLiteral("sovri:%1:1").arg(QCoreApplication::applicationPid() + 1);
        QCOMPARE(m_sway.swaymsg({QStringLiteral("bindsym --no-repeat Ctrl+Alt+o nop ") + foreign}), 0);
        QVERIFY(m_input.chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("o")}));
        // Ours is pressed after the foreign one. Events arrive in order, so once this report is
        // here a wrongly accepted foreign one would already stand before it.
        QVERIFY(m_input.chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("v")}));
        QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 1, waitMs);
        QCOMPARE(reports.reports(), QStringList{report(paste, Edge::pressed)});
        // Removed again because the same sway serves the following tests.
        QCOMPARE(m_sway.swaymsg({QStringLiteral("unbindsym Ctrl+Alt+o")}), 0);
    }

    void updateIsLiveAndTheOldIsGone()
    {
        const HotkeyDefinition& dictate = defaultDefinition(HotkeyAction::dictate);
        const HotkeyDefinition changed =
            combination(HotkeyAction::dictate, keyD, ModifierFlag::control | ModifierFlag::option, ShortcutActivation::toggle);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, {dictate}, reports);
        shortcuts.update({changed});
        shortcuts.flush();
        // The old shortcut is tried first and the new one after it. If the Ctrl tap were still
        // live, its report would come first in the list checked below.
        QVERIFY(m_input.chord({QStringLiteral("Control_L")}));
        QVERIFY(m_input.chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("d")}));
        QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 1, waitMs);
        QCOMPARE(reports.reports(), QStringList{report(changed, Edge::pressed)});
        // Gone from sway, not just ignored.
        QVERIFY(m_sway.swaymsg({QStringLiteral("unbindsym --release Control_L")}) != 0);
        // An equal list keeps the binding and its tag.
        shortcuts.update({changed});
        shortcuts.flush();
        QVERIFY(m_input.chord({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("d")}));
        // One report from before the equal update and one from after it, so the binding still
        // works and still fires just once.
        QTRY_COMPARE_WITH_TIMEOUT(reports.count(), 2, waitMs);
    }

    void reloadBindsAgain()
    {
        const HotkeyDefinition& paste = defaultDefinition(HotkeyAction::pasteLastResult);
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, defaultHotkeys(), reports);
        // A reload makes sway read its configuration afresh, and bindings added at run time are
        // lost with it. The back-end has to notice and add its own again.
        QVERIFY(m_sway.reload(userConfig));
        QVERIFY2(firesWithin({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("v")}, reports, 20s),
                 "Ctrl+Alt+V did not fire after sway reloaded");
        // Only the first report is checked, because firesWithin may have pressed the chord more
        // than once.
        QCOMPARE(reports.reports().first(), report(paste, Edge::pressed));
        // Twice, so that a reload handled once only is caught.
        reports.clear();
        QVERIFY(m_sway.reload(userConfig));
        QVERIFY(firesWithin({QStringLiteral("Control_L")}, reports, 20s));
        QCOMPARE(reports.notices(), QStringList{});
        // A configuration that now binds one of ours: it is the user's, and said.
        reports.clear();
        QVERIFY(m_sway.reload(userConfig + QStringLiteral("bindsym Ctrl+Alt+v nop user-paste\n")));
        // Exactly one notice, for the one combination that the new configuration takes. The other
        // defaults stay bound without a word.
        QTRY_COMPARE_WITH_TIMEOUT(reports.notices().size(), 1, waitMs);
        QVERIFY2(reports.notices().first().contains(paste.displayName), qPrintable(reports.notices().first()));
        QVERIFY(perform(QStringLiteral("Control_L Alt_L v")));
        // The Ctrl tap shows that the back-end has bound its remaining shortcuts and is still
        // receiving events. A report of the Ctrl+Alt+V pressed before it would have arrived by
        // then, which gives the next check its force.
        QVERIFY(firesWithin({QStringLiteral("Control_L")}, reports, 20s));
        QVERIFY2(!reports.reports().contains(report(paste, Edge::pressed)), qPrintable(reports.reports().join(u'\n')));
        // Without the user's line the combination is free again, and the back-end must take it
        // back.
        QVERIFY(m_sway.reload(userConfig));
        reports.clear();
        QVERIFY(firesWithin({QStringLiteral("Control_L"), QStringLiteral("Alt_L"), QStringLiteral("v")}, reports, 20s));
        // firesWithin stops at a report of any shortcut, so this asks for the paste report in
        // particular.
        QTRY_VERIFY_WITH_TIMEOUT(reports.reports().contains(report(paste, Edge::pressed)), waitMs);
    }

    void unreachableIsOneNotice()
    {
        SwayShortcuts::Options options;
        // No socket exists at this path, so connecting fails from the start.
        options.socketPath = m_sway.socketPath() + QStringLiteral(".none");
        Reports reports;
        SwayShortcuts shortcuts(options);
        started(shortcuts, defaultHotkeys(), reports);
        // A further update while sway is out of reach must not repeat the notice.
        shortcuts.update({defaultDefinition(HotkeyAction::dictate)});
        shortcuts.flush();
        QCOMPARE(reports.notices(), QStringList{u"无法连接 sway，快捷键在 Wayland 窗口中不起作用。"_s});
    }

    void stopAndDestructorLeaveNoBinding_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("stop") << false;
        QTest::newRow("destructor") << true;
    }
    void stopAndDestructorLeaveNoBinding()
    {
        QFETCH(bool, destroy);
        Reports reports;
        // Held by pointer so that the destructor can run in the middle of the test, with Reports
        // still there to catch a late report.
        auto shortcuts = std::make_unique<SwayShortcuts>();
        started(*shortcuts, defaultHotkeys(), reports);
        if (destroy) {
            // Nothing is left to flush() here: the bindings must be gone by the time the
            // destructor returns.
            shortcuts.reset();
        } else {
            shortcuts->stop();
            shortcuts->flush();
        }
        // Each of ours is gone: sway finds none of them to unbind.
        for (const SwayShortcuts::Binding& binding : SwayShortcuts::bindingsFor(defaultHotkeys())) {
            QString output;
            // Unbinding goes by flags and combination without the tag, so bindings computed afresh
            // from the same definitions name exactly those the back-end had made.
            QVERIFY2(m_sway.swaymsg({binding.unbindCommand()}, &output) != 0, qPrintable(binding.unbindCommand()));
            // A command may fail for other reasons, such as a syntax error. The message proves
            // that the binding itself was missing.
            QVERIFY2(output.contains(QLatin1String("Could not find binding")), qPrintable(output));
        }
        // The user's configuration is as it was.
        QVERIFY(m_sway.loadedConfig().endsWith(userConfig + QLatin1Char('\n')));
        QVERIFY(m_input.chord({QStringLiteral("Control_L")}));
        QCOMPARE(reports.reports(), QStringList{});
    }

    void takenOrRefusedIsANotice_data()
    {
        QTest::addColumn<bool>("refusingSocket");
        QTest::addColumn<QString>("notice");
        QTest::newRow("bound in the user's configuration")
            << false << (u"快捷键 test 已在 sway 的配置中另有用途，Sovri 没有占用它。请在设置中换一个组合。"_s);
        QTest::newRow("refused by sway") << true << (u"sway 拒绝了快捷键 test：Unknown key 'd'"_s);
    }
    void takenOrRefusedIsANotice()
    {
        QFETCH(bool, refusingSocket);
        QFETCH(QString, notice);
        const HotkeyDefinition taken =
            combination(HotkeyAction::dictate, refusingSocket ? keyD : keyT, ModifierFlag::control | ModifierFlag::option,
                        ShortcutActivation::toggle);
        const HotkeyDefinition& dictate = defaultDefinition(HotkeyAction::dictate);
        // Declared before the back-end so that it is destroyed after it. Its destructor waits for
        // the client connections to end.
        std::unique_ptr<RefusingSway> refusing;
        SwayShortcuts::Options options;
        QList<HotkeyDefinition> definitions{taken};
        if (refusingSocket) {
            options.socketPath = m_sway.socketPath() + QStringLiteral(".refusing");
            refusing = std::make_unique<RefusingSway>(options.socketPath);
        } else {
            definitions.append(dictate);
        }
        Reports reports;
        SwayShortcuts shortcuts(options);
        started(shortcuts, definitions, reports);
        // Once per cause, not again at each update.
        shortcuts.update({taken});
        shortcuts.flush();
        shortcuts.update(definitions);
        shortcuts.flush();
        QCOMPARE(reports.notices(), QStringList{notice});
        if (refusingSocket)
            return;
        // The user's binding stays theirs (ours would report), and the other shortcut works.
        QVERIFY(perform(QStringLiteral("Control_L Alt_L t, Control_L")));
        QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 1, waitMs);
        QCOMPARE(reports.reports(), QStringList{report(dictate, Edge::tapped)});
    }

    // Last: it ends sway.
    void swayQuittingIsOneNotice()
    {
        Reports reports;
        SwayShortcuts shortcuts;
        started(shortcuts, defaultHotkeys(), reports);
        m_sway.stop();
        const QString lost = QStringLiteral("与 sway 的连接已中断，快捷键在 Wayland 窗口中不再起作用。请重新启动 Sovri。");
        QTRY_COMPARE_WITH_TIMEOUT(reports.notices(), QStringList{lost}, waitMs);
        // No busy loop once it is gone: the process stays all but idle.
        const double before = processSeconds();
        // Over one second of waiting, a thread stuck in a loop would use about 1.0 s of processor
        // time. The limit of 0.3 s leaves room for the test's own polling.
        QTest::qWait(1000);
        QVERIFY2(processSeconds() - before < 0.3, "the back-end spins after losing sway");
        // An update after the loss must not bring a second notice, and flush() must still return
        // although sway is gone.
        shortcuts.update(defaultHotkeys());
        shortcuts.flush();
        QCOMPARE(reports.notices(), QStringList{lost});
    }
};

// Creates a QCoreApplication only: the waits need its event loop, but the keys and clicks go
// through sway and not through Qt windows of this process.
QTEST_GUILESS_MAIN(SwayShortcutsTest)
#include "tst_swayshortcuts.moc"
