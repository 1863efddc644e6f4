// The paste keystroke on GNOME through the desktop portal's RemoteDesktop, against gnome-shell
// headless with the portal and GNOME's backend on the session's bus. The backend's dialog is
// answered by keys sent through mutter (the harness's own remote keyboard); a native Qt window
// says which keys reached it.

#include "linux/wayland/RemoteDesktopKeyboard.h"

#include "GnomeShellTestMain.h"
#include "HeadlessGnomeShell.h"
#include "tests/support/ScopedEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// main passes the addresses of this pointer and of g_started to runGnomeShellTests. The free
// functions below dereference the pointer without a check, so they belong inside a running case.
// It has to be set even when the shell failed to start, because initTestCase then reads the
// failure text through it.
HeadlessGnomeShell* g_shell = nullptr;
bool g_started = false;

using State = RemoteDesktopKeyboard::State;

// The dialog waits on a loaded machine's shell; the keyboard gives up only after two minutes.
constexpr int dialogTimeout = 60000;

// Compared whole with the window's lines. windowFocused() also relies on the prefix "focus " that
// the two share, so a changed wording has to keep it.
const QString focusOut = QStringLiteral("focus out");
const QString focusIn = QStringLiteral("focus in");

// Portal files in the shape of Debian's, for the cases that replace the machine's.
const QByteArray gnomePortal = "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                               "Interfaces=org.freedesktop.impl.portal.Screenshot;org.freedesktop.impl.portal.RemoteDesktop;\n"
                               "UseIn=gnome\n";
// Offers Screenshot alone. Paired with kdePortal in availability_data(), it gives a machine where
// GNOME's backend is present but RemoteDesktop is listed only by KDE's.
const QByteArray gnomePortalWithoutRemoteDesktop = "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.gnome\n"
                                                   "Interfaces=org.freedesktop.impl.portal.Screenshot;\nUseIn=gnome\n";
const QByteArray kdePortal = "[portal]\nDBusName=org.freedesktop.impl.portal.desktop.kde\n"
                             "Interfaces=org.freedesktop.impl.portal.RemoteDesktop;org.freedesktop.impl.portal.GlobalShortcuts\n"
                             "UseIn=KDE\n";

using PortalFiles = QList<std::pair<QString, QByteArray>>;

// A task's answer, once it has one; the test's event loop runs meanwhile.
using Answer = std::shared_ptr<std::optional<bool>>;

// Starts the task without blocking. An empty optional means no answer yet, while one holding false
// means the answer was no. The callback holds its own reference to the shared optional, so an
// answer that arrives after a failed check has left the case still writes to live memory.
Answer begin(QCoro::Task<bool>&& task, QObject* context)
{
    auto answer = std::make_shared<std::optional<bool>>();
    QCoro::connect(std::move(task), context, [answer](bool value) { *answer = value; });
    return answer;
}

// Counts exact matches in the whole log of the window, which keeps the lines of earlier cases. A
// count therefore means something only against one taken before the action: with 3 pastes seen so
// far, a new one has arrived when this gives 4.
qsizetype lines(const QString& line)
{
    return g_shell->windowLines().count(line);
}

// Reads the log from its end and stops at the newest focus line, passing over key lines. For
// "focus out", "focus in", "press K" it gives true; with no focus line yet it gives false.
bool windowFocused()
{
    const QStringList events = g_shell->windowLines();
    const auto last = std::find_if(events.crbegin(), events.crend(), [](const QString& line) { return line.startsWith(u"focus "); });
    return last != events.crend() && *last == focusIn;
}

}  // namespace

// The cases share one shell and one window, but each makes its own keyboard, so a remembered
// decline does not carry over. What does carry over is the window's log and any session left in
// mutter, which is why the cases measure from counts and lists taken at their own start.
class RemoteDesktopKeyboardTest : public QObject {
    Q_OBJECT

private:
    // Presses the dialog's share or decline choice. The count of "focus out" lines must be taken
    // before open() is called, since the dialog shows itself by taking the focus from the window.
    // The callback tells the harness whether the attempt has already ended. Success here covers
    // the answering only; the caller still waits for the result of open().
    bool answerDialog(bool share, qsizetype focusOutsBefore, const Answer& answer, QString* error)
    {
        return g_shell->answerPortalDialog(share, focusOutsBefore, [&] { return answer->has_value(); },
                                           std::chrono::milliseconds(dialogTimeout), error);
    }

    // Opens through the dialog, shared; the window has the focus again after.
    bool openShared(RemoteDesktopKeyboard& keyboard, QString* error)
    {
        // Both counts come before open(): the dialog can take the focus as soon as the event loop
        // runs, and a count taken later could already include the change that is waited for.
        const qsizetype outs = lines(focusOut);
        const qsizetype ins = lines(focusIn);
        const Answer opened = begin(keyboard.open(), this);
        if (!answerDialog(true, outs, opened, error))
            return false;
        // The order in the condition matters: value() is read only once the wait has seen an
        // answer, as an empty optional would throw.
        if (!QTest::qWaitFor([&] { return opened->has_value(); }, dialogTimeout) || !opened->value()) {
            *error = QStringLiteral("open() did not succeed once shared") + g_shell->logs();
            return false;
        }
        // Keys go to whatever has the focus, so a chord sent before the window has it back could
        // miss the window even though the session is open.
        if (!QTest::qWaitFor([&] { return lines(focusIn) > ins; }, dialogTimeout)) {
            *error = QStringLiteral("the window never had the focus back");
            return false;
        }
        return true;
    }

    // The count is a total over the log, not a number of new lines, so callers pass their earlier
    // count plus one.
    bool waitForLine(const QString& line, qsizetype count)
    {
        return QTest::qWaitFor([&] { return lines(line) >= count; }, 20000);
    }

    // Mutter's sessions for the portal that are not in `before`. GNOME's backend leaves one
    // behind at each decline (it cannot stop one that never started), until it exits.
    QStringList portalSessions(const QStringList& before = {})
    {
        QString error;
        QStringList sessions = g_shell->remoteSessions(&error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        // Leaves the sessions that are new since `before`: with A noted earlier and A and B
        // present now, only B is returned. With no argument nothing is removed, which is how a
        // case takes its starting list.
        sessions.removeIf([&](const QString& session) { return before.contains(session); });
        return sessions;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the cases, so none of them runs against a shell that
        // did not start.
        if (!g_started)
            QFAIL(qPrintable(g_shell->failure()));
        QString error;
        QVERIFY2(g_shell->startPortal(&error), qPrintable(error + g_shell->logs()));
        QVERIFY2(g_shell->openWindow(&error), qPrintable(error));
        // The shell may come back to its overview, which takes the keys, until it has settled.
        bool typed = false;
        // Up to 20 rounds, with a wait of one second for the key in each. Several K presses may
        // reach the window in the end, which does no harm because the cases count only other keys.
        for (int round = 0; round < 20 && !typed; ++round) {
            g_shell->hideOverview();
            QVERIFY2(g_shell->type(QStringLiteral("k"), &error), qPrintable(error));
            typed = QTest::qWaitFor([] { return lines(QStringLiteral("press K")) > 0; }, 1000);
        }
        QVERIFY2(typed, qPrintable(QStringLiteral("typing never reached the window") + g_shell->logs()));
    }

    void availability_data()
    {
        QTest::addColumn<QByteArray>("desktops");
        // Portal files for the case; none: the machine's, which the session's portal reads.
        QTest::addColumn<PortalFiles>("portals");
        QTest::addColumn<bool>("available");
        using Files = PortalFiles;
        QTest::newRow("GNOME") << QByteArray("GNOME") << Files{} << true;
        QTest::newRow("lower case") << QByteArray("gnome") << Files{} << true;
        QTest::newRow("a flavour of GNOME first") << QByteArray("ubuntu:GNOME") << Files{} << true;
        QTest::newRow("GNOME before KDE") << QByteArray("GNOME:KDE") << Files{} << true;
        // The order of the list decides, not mere membership. "GNOME:KDE" is available and
        // "KDE:GNOME" is not, while the unknown "ubuntu" in "ubuntu:GNOME" is passed over.
        QTest::newRow("KDE before GNOME") << QByteArray("KDE:GNOME") << Files{} << false;
        QTest::newRow("KDE") << QByteArray("KDE") << Files{} << false;
        QTest::newRow("sway") << QByteArray("sway") << Files{} << false;
        QTest::newRow("no desktop") << QByteArray() << Files{} << false;
        QTest::newRow("GNOME, both backends") << QByteArray("GNOME")
                                              << Files{{QStringLiteral("gnome.portal"), gnomePortal},
                                                       {QStringLiteral("kde.portal"), kdePortal}}
                                              << true;
        // The portal falls back to KDE's backend, which answers and can do nothing here.
        QTest::newRow("GNOME, only KDE's backend") << QByteArray("GNOME")
                                                   << Files{{QStringLiteral("kde.portal"), kdePortal}} << false;
        QTest::newRow("GNOME, its backend without RemoteDesktop")
            << QByteArray("GNOME")
            << Files{{QStringLiteral("gnome.portal"), gnomePortalWithoutRemoteDesktop},
                     {QStringLiteral("kde.portal"), kdePortal}}
            << false;
    }

    void availability()
    {
        QFETCH(QByteArray, desktops);
        QFETCH(PortalFiles, portals);
        QFETCH(bool, available);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const auto& [name, content] : std::as_const(portals)) {
            QFile file(folder.filePath(name));
            // Comparing the written size catches a short write. The file closes at the end of the
            // loop body, so its content is on disk before the keyboard asks.
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        }
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", desktops);
        // Stays empty for the rows without files, so the variable is then not touched. Like the
        // desktop name above, it is declared before the keyboard and so outlives it.
        std::optional<ScopedEnvironment> portalFiles;
        if (!portals.isEmpty())
            portalFiles.emplace("XDG_DESKTOP_PORTAL_DIR", folder.path().toLocal8Bit());
        RemoteDesktopKeyboard keyboard;
        const Answer answer = begin(keyboard.available(), this);
        QTRY_VERIFY_WITH_TIMEOUT(answer->has_value(), 30000);
        QCOMPARE(answer->value(), available);
        // Asking about availability must not open a session or leave the keyboard in another
        // state.
        QCOMPARE(keyboard.state(), State::closed);
    }

    void declinedDialog()
    {
        RemoteDesktopKeyboard keyboard;
        QSignalSpy states(&keyboard, &RemoteDesktopKeyboard::stateChanged);
        QString error;
        const qsizetype outs = lines(focusOut);
        const qsizetype insBefore = lines(focusIn);
        const Answer declined = begin(keyboard.open(), this);
        // Checked before the event loop runs again: open() has to change the state within the call
        // itself, so that a second caller can see an attempt under way.
        QCOMPARE(keyboard.state(), State::opening);
        QVERIFY2(answerDialog(false, outs, declined, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(declined->has_value(), dialogTimeout);
        QCOMPARE(declined->value(), false);
        QCOMPARE(keyboard.state(), State::declined);
        // Exactly two signals, opening and then declined. The first index below picks the signal,
        // the second its argument.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.at(0).at(0).value<State>(), State::opening);
        QCOMPARE(states.at(1).at(0).value<State>(), State::declined);
        QVERIFY(!keyboard.send({KeyChord::paste(false)}));
        QVERIFY(QTest::qWaitFor([&] { return lines(focusIn) > insBefore; }, dialogTimeout));

        // Asked again: no at once, no dialog, no new state.
        const qsizetype outsBefore = lines(focusOut);
        // The task is kept here instead of going through begin(), because isReady() shows that it
        // finished inside the call, with no turn of the event loop. waitFor() then only fetches
        // the value.
        QCoro::Task<bool> again = keyboard.open();
        QVERIFY(again.isReady());
        QCOMPARE(QCoro::waitFor(again), false);
        QCOMPARE(keyboard.state(), State::declined);
        QCOMPARE(states.size(), 2);

        // The guide's button asks again, and this time the user shares.
        QVERIFY2(lines(focusOut) == outsBefore, "a dialog came after a decline");
        const qsizetype ins = lines(focusIn);
        // The argument overrides the remembered decline that made the plain open() above refuse.
        // The earlier count of "focus out" lines still serves, as the check before has just shown
        // it unchanged.
        const Answer asked = begin(keyboard.open(true), this);
        QCOMPARE(keyboard.state(), State::opening);
        QVERIFY2(answerDialog(true, outsBefore, asked, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(asked->has_value(), dialogTimeout);
        QVERIFY2(asked->value(), qPrintable(g_shell->logs()));
        QCOMPARE(keyboard.state(), State::open);
        QVERIFY(QTest::qWaitFor([&] { return lines(focusIn) > ins; }, dialogTimeout));
        const qsizetype pastes = lines(QStringLiteral("press Ctrl+V"));
        QVERIFY(keyboard.send({KeyChord::paste(false)}));
        QVERIFY2(waitForLine(QStringLiteral("press Ctrl+V"), pastes + 1), qPrintable(g_shell->windowLines().join(u'|')));
    }

    void sharedDialogTypesIntoWindow()
    {
        RemoteDesktopKeyboard keyboard;
        QVERIFY2(!keyboard.send({KeyChord::paste(false)}), "keys were sent without a session");
        // Taken first because the decline in declinedDialog() may have left a session in mutter,
        // which would spoil the count of one below.
        const QStringList before = portalSessions();
        QString error;
        const qsizetype outs = lines(focusOut);
        const qsizetype ins = lines(focusIn);
        // Two pastes at once: one dialog, one session.
        const Answer first = begin(keyboard.open(), this);
        // Only the first answer is handed to answerDialog(), yet both must arrive. Were the second
        // call to raise a dialog of its own, nobody would answer it and the wait below would run
        // out.
        const Answer second = begin(keyboard.open(), this);
        QVERIFY2(answerDialog(true, outs, first, &error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(first->has_value() && second->has_value(), dialogTimeout);
        QVERIFY2(first->value() && second->value(), qPrintable(g_shell->logs()));
        QCOMPARE(keyboard.state(), State::open);
        QCOMPARE(portalSessions(before).size(), 1);
        QVERIFY(QTest::qWaitFor([&] { return lines(focusIn) > ins; }, dialogTimeout));
        QCoro::Task<bool> again = keyboard.open();
        QVERIFY2(again.isReady() && QCoro::waitFor(again), "an open session was asked for again");

        // The first key after the throwaway Shift arrives.
        const qsizetype pastes = lines(QStringLiteral("press Ctrl+V"));
        QVERIFY(keyboard.send({KeyChord::paste(false)}));
        QVERIFY2(waitForLine(QStringLiteral("press Ctrl+V"), pastes + 1), qPrintable(g_shell->windowLines().join(u'|')));

        // A terminal's paste, then the receipt's undo, in that order.
        const qsizetype seen = g_shell->windowLines().size();
        const qsizetype terminalPastes = lines(QStringLiteral("press Ctrl+Shift+V"));
        const qsizetype undos = lines(QStringLiteral("press Ctrl+Z"));
        QVERIFY(keyboard.send({KeyChord::paste(true), KeyChord::undo()}));
        // Waiting for the last key of the pair is enough: once the undo is in the log, the paste
        // sent before it must be there too and needs no wait.
        QVERIFY2(waitForLine(QStringLiteral("press Ctrl+Z"), undos + 1), qPrintable(g_shell->windowLines().join(u'|')));
        const QStringList after = g_shell->windowLines().mid(seen);
        // This count has to precede the order check. indexOf() gives -1 for a missing line, and -1
        // is less than the undo's position, so a lost paste would pass the comparison alone.
        QVERIFY2(lines(QStringLiteral("press Ctrl+Shift+V")) == terminalPastes + 1, qPrintable(after.join(u'|')));
        QVERIFY2(after.indexOf(QStringLiteral("press Ctrl+Shift+V")) < after.indexOf(QStringLiteral("press Ctrl+Z")),
                 qPrintable(after.join(u'|')));
        // Still one more than at the start, so the terminal's chord was not also seen as a plain
        // Ctrl+V.
        QCOMPARE(lines(QStringLiteral("press Ctrl+V")), pastes + 1);

        QVERIFY2(!keyboard.send({KeyChord{QChar(), 0, false}}), "a chord without a letter was sent");
        keyboard.close();
        QCOMPARE(keyboard.state(), State::closed);
        QVERIFY(!keyboard.send({KeyChord::paste(false)}));
        // The state turns closed within close(), but mutter drops the session some time later,
        // hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(portalSessions(before).isEmpty(), 20000);
    }

    void closedWhileAsking()
    {
        RemoteDesktopKeyboard keyboard;
        QSignalSpy states(&keyboard, &RemoteDesktopKeyboard::stateChanged);
        const qsizetype outs = lines(focusOut);
        const qsizetype ins = lines(focusIn);
        const Answer opened = begin(keyboard.open(), this);
        // The focus leaving the window proves that the dialog is up, so the close below interrupts
        // an attempt that is waiting for the user.
        QVERIFY2(QTest::qWaitFor([&] { return lines(focusOut) > outs; }, dialogTimeout), "no dialog took the focus");
        keyboard.close();
        QCOMPARE(keyboard.state(), State::closed);
        // Closing must also settle the pending open() with false, or a paste awaiting it would
        // hang.
        QTRY_VERIFY_WITH_TIMEOUT(opened->has_value(), 20000);
        QCOMPARE(opened->value(), false);
        // The dialog went with the attempt; nothing came after the close.
        QVERIFY2(QTest::qWaitFor([&] { return lines(focusIn) > ins; }, dialogTimeout), "the dialog stayed");
        // Counted after the wait for the focus, so a late signal from the abandoned attempt would
        // show up as a third.
        QCOMPARE(states.size(), 2);
        QCOMPARE(states.constLast().at(0).value<State>(), State::closed);
    }

    void closedByDesktop()
    {
        QString error;
        const QStringList before = portalSessions();
        {
            // Lives in an inner block so that its destructor runs before the last check of the
            // case, with no call to close().
            RemoteDesktopKeyboard keyboard;
            QSignalSpy states(&keyboard, &RemoteDesktopKeyboard::stateChanged);
            QVERIFY2(openShared(keyboard, &error), qPrintable(error));
            const QStringList sessions = portalSessions(before);
            QCOMPARE(sessions.size(), 1);
            QVERIFY2(g_shell->stopSharing(&error), qPrintable(error));
            // The end comes from the shell's side and reaches the keyboard through the event loop,
            // so the state is polled rather than read once.
            QTRY_COMPARE_WITH_TIMEOUT(keyboard.state(), State::closed, 20000);
            QCOMPARE(states.constLast().at(0).value<State>(), State::closed);
            QVERIFY(!keyboard.send({KeyChord::paste(false)}));

            // The next paste makes a new session.
            QVERIFY2(QTest::qWaitFor(windowFocused, dialogTimeout), "the window never had the focus back");
            // The focus has to be settled before this call. openShared() counts "focus in" lines
            // at its start, and one still due from the first dialog would be taken for the return
            // from the second.
            QVERIFY2(openShared(keyboard, &error), qPrintable(error));
            const QStringList renewed = portalSessions(before);
            QCOMPARE(renewed.size(), 1);
            // Both lists hold one session, so their difference means a new identifier and not the
            // old session revived.
            QVERIFY(renewed != sessions);
            const qsizetype pastes = lines(QStringLiteral("press Ctrl+V"));
            QVERIFY(keyboard.send({KeyChord::paste(false)}));
            QVERIFY2(waitForLine(QStringLiteral("press Ctrl+V"), pastes + 1), qPrintable(g_shell->windowLines().join(u'|')));
        }
        // Its end closes the session.
        QTRY_VERIFY_WITH_TIMEOUT(portalSessions(before).isEmpty(), 20000);
    }
};

int main(int argc, char* argv[])
{
    return runGnomeShellTests<RemoteDesktopKeyboardTest>(argc, argv, &g_shell, &g_started);
}

#include "tst_remotedesktopkeyboard.moc"
