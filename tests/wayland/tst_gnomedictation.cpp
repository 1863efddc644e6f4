// Whole dictations into native Wayland windows under gnome-shell run headless, over the live
// services as the program starts them in a GNOME session: the dictation combination, pressed on
// mutter's remote keyboard, runs the custom keybinding the session wrote, whose command is the
// built program with the action; gsd-media-keys launches it, and the launch hands the action to
// this process, which holds the single-instance name as the program does. The capture names the
// native window from the accessibility focus, and Ctrl+V comes from the desktop portal's keyboard
// once its dialog is answered (by keys through mutter, as a user would). Only the speech is
// scripted. This process is an X client of the shell's own XWayland, as the program is one.

#include "HeadlessDesktop.h"
#include "HeadlessGnomeShell.h"
#include "app/platform/SingleInstance.h"
#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/wayland/GnomeTargets.h"
#include "tests/wayland/NativeDictationChecks.h"

#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/hotkeys/GnomeShortcuts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <chrono>
#include <memory>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

HeadlessGnomeShell* g_shell = nullptr;
bool g_started = false;

// A loaded machine's shell shows the dialog slowly.
constexpr std::chrono::seconds dialogDeadline(60);
const QList<quint32> combination = {HeadlessGnomeShell::controlL, HeadlessGnomeShell::altL, 'd'};
const QByteArray seeded("seeded");
const QByteArray rich("<b>seeded</b>");

// The launches of the program that are still running: GNOME starts one for each press it takes.
int launchesRunning()
{
    static const QString program = QFileInfo(QStringLiteral(SOVRI_PROGRAM)).canonicalFilePath();
    int running = 0;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo(u"/proc/"_s + entry + u"/exe"_s).symLinkTarget() == program)
            ++running;
    }
    return running;
}

// The command of the custom keybinding the session wrote for dictation, as GNOME reads it.
QString dictationCommand()
{
    const QByteArray path = (GnomeShortcuts::ourEntryPrefix() + u"toggle-dictation/"_s).toUtf8();
    GSettings* settings =
        g_settings_new_with_path("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding", path.constData());
    gchar* command = g_settings_get_string(settings, "command");
    const QString result = QString::fromUtf8(command);
    g_free(command);
    g_object_unref(settings);
    return result;
}

}  // namespace

class GnomeDictationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<LiveCaptureSession> m_live;
    std::unique_ptr<TargetWindow> m_copier;
    // The toggle-dictation actions the launches handed over, and whether they reach the session.
    int m_handedOver = 0;
    bool m_forwarding = false;
    // The session's portal keyboard was shared: no dialog at its later pastes.
    bool m_shared = false;

    AppSession& s() const { return *m_live->session; }
    TranscriptSpeech& speech() const { return *m_live->speech; }

    enum class Went { program, window, nowhere, failed };

    // Sends the combination once and waits for where it went: a launch handed the action over, or
    // the harness's window received the keys.
    Went press(std::chrono::milliseconds deadline)
    {
        const int handedOver = m_handedOver;
        const qsizetype reached = g_shell->windowLines().count(u"press Ctrl+Alt+D"_s);
        QString error;
        if (!g_shell->chord(combination, &error)) {
            qWarning("%s", qPrintable(error));
            return Went::failed;
        }
        Went went = Went::nowhere;
        spinUntil(
            [&] {
                if (m_handedOver > handedOver)
                    went = Went::program;
                else if (g_shell->windowLines().count(u"press Ctrl+Alt+D"_s) > reached)
                    went = Went::window;
                return went != Went::nowhere;
            },
            int(deadline.count()));
        return went;
    }

    // GNOME binds a written entry, and lets a removed one go, a moment after the settings changed:
    // the combination is pressed on the harness's window until it goes where `bound` says. A
    // launch is then let end, so that none is under way when a case presses. A press in the
    // moment before GNOME lets go goes nowhere: soon pressed again.
    bool pressUntil(bool bound)
    {
        const bool forwarding = std::exchange(m_forwarding, false);
        bool settled = false;
        QElapsedTimer elapsed;
        elapsed.start();
        while (!settled && elapsed.elapsed() < 60000) {
            // The window has the focus once the targets are gone, unless the overview came back.
            g_shell->hideOverview();
            const Went went = press(bound ? 5s : 1s);
            if (went == Went::failed)
                break;
            settled = went == (bound ? Went::program : Went::window);
            // Pressed again soon, not at once: GNOME is still at the settings.
            if (!settled && went != Went::nowhere)
                spinUntil([] { return false; }, 100);
        }
        settled = spinUntil([] { return launchesRunning() == 0; }, 30000) && settled;
        m_forwarding = forwarding;
        if (!settled)
            qWarning("GNOME never %s Ctrl+Alt+D%s", bound ? "bound" : "let go", qPrintable(g_shell->logs()));
        return settled;
    }

    // A session over the live services, its dictation on Ctrl+Alt+D, bound in GNOME; the reason
    // when it cannot be had.
    QString startSession()
    {
        LiveCaptureSession::Options options;
        options.shortcutProgram = QStringLiteral(SOVRI_PROGRAM);
        options.entriesNamePrograms = true;
        m_live = std::make_unique<LiveCaptureSession>(options);
        if (const QString failure = m_live->failure(); !failure.isEmpty())
            return failure;
        m_shared = false;
        s().modifyPreferences([](UserPreferences& p) { p.hotkeys = dictationOnCtrlAltD(); });
        s().savePreferences();
        if (!pressUntil(true))
            return u"GNOME never ran the program for Ctrl+Alt+D"_s;
        // What GNOME ran: the built program with the action, which handed it over.
        const QString command = dictationCommand();
        if (command != GnomeShortcuts::commandLine(QStringLiteral(SOVRI_PROGRAM), u"toggle-dictation"_s))
            return u"the dictation entry runs "_s + command;
        m_forwarding = true;
        return {};
    }
    bool stopSession()
    {
        m_forwarding = false;
        m_live.reset();
        // The next session's entry, written before GNOME let this one go, would be taken for it.
        return pressUntil(false);
    }

    // One press of the combination, which GNOME has bound: one launch hands the action over.
    bool pressCombination()
    {
        const int handedOver = m_handedOver;
        QString error;
        if (!g_shell->chord(combination, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (!spinUntil([&] { return m_handedOver > handedOver; }, 30000)) {
            qWarning("no launch handed the action over%s", qPrintable(g_shell->logs()));
            return false;
        }
        return m_handedOver == handedOver + 1;
    }

    // The second press finishes the capture, whose paste asks for the portal's keyboard the first
    // time in a session: its dialog takes the focus from `target` and is answered (shared or
    // declined) once it has; later pastes show none. False with `error` when the dialog did not go
    // so, or the capture never ended.
    bool finishWatchingDialog(TargetWindow& target, bool share, QString* error)
    {
        if (!pressCombination()) {
            *error = u"the second press reached no launch"_s;
            return false;
        }
        const bool expectDialog = !m_shared;
        const auto ended = [&] {
            return s().phase() == CapturePhase::idle || s().phase() == CapturePhase::failed;
        };
        // Declined when none was expected.
        const PortalDialogWatch watch = watchPortalDialog(*g_shell, target, ended, share && expectDialog, dialogDeadline);
        bool asExpected = watch.dialog == expectDialog;
        if (watch.dialog && !expectDialog)
            *error = u"a dialog took the focus: the portal's keyboard was asked for again"_s;
        else if (!watch.dialog && expectDialog)
            *error = u"no dialog took the focus"_s + g_shell->logs();
        if (watch.dialog && asExpected && !watch.answered) {
            *error = watch.answerError;
            asExpected = false;
        }
        if (watch.dialog)
            m_shared = asExpected && share;
        if (!spinUntil(ended, int(std::chrono::milliseconds(dialogDeadline).count()))) {
            *error = u"the capture never ended"_s;
            return false;
        }
        return asExpected;
    }

    // The user copies in a Qt window, which stays to read the clipboard back after the target.
    std::unique_ptr<TargetWindow> startTargetAfterCopy(const QStringList& arguments, TargetWindow::Toolkit toolkit)
    {
        m_copier = startGnomeTarget(*g_shell, {u"--field"_s, u"line"_s});
        if (!m_copier || !userCopiesInGnomeTarget(*m_copier, seeded, rich))
            return nullptr;
        return startGnomeTarget(*g_shell, arguments, toolkit);
    }

private slots:
    void initTestCase()
    {
        if (!g_started)
            QFAIL(qPrintable(g_shell->failure()));
        QVERIFY2(HeadlessDesktop::current(), "no headless desktop session in this test program");
        if (const QString failure = HeadlessDesktop::current()->failure(); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        QVERIFY2(QFileInfo(QStringLiteral(SOVRI_PROGRAM)).isExecutable(), SOVRI_PROGRAM " is not built");
        // The name the launches hand their action to, claimed first as the program claims it.
        m_instance = std::make_unique<SingleInstance>();
        QCOMPARE(m_instance->claim(QProcessEnvironment::systemEnvironment(), {}), SingleInstance::Claim::primary);
        // As the program does with it: the tray command, once the session has started.
        connect(m_instance.get(), &SingleInstance::actionRequested, this, [this](ApplicationAction action) {
            if (action != ApplicationAction::toggleDictation)
                return;
            ++m_handedOver;
            if (m_forwarding && m_live && m_live->session)
                s().toggleCapture(CaptureMode::dictation);
        });
        // The session the live services are chosen for (the shell's environment).
        QCOMPARE(qgetenv("XDG_CURRENT_DESKTOP"), QByteArray("GNOME"));
        QCOMPARE(qgetenv("XDG_SESSION_TYPE"), QByteArray("wayland"));
        QString error;
        QVERIFY2(g_shell->startPortal(&error), qPrintable(error));
        // A seat without a keyboard gives no window the keyboard focus: the harness's remote
        // keyboard is the seat's.
        QVERIFY2(g_shell->chord({HeadlessGnomeShell::shiftL}, &error), qPrintable(error));
        // The window the combination reaches while GNOME has not bound it.
        QVERIFY2(g_shell->openWindow(&error), qPrintable(error));
        QVERIFY2(QTest::qWaitFor([] { return AccessibilityPreflight::authorized(); }, 10000),
                 "the accessibility bus is off");
        const QString failure = startSession();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    void init() { QVERIFY(m_live && m_live->waitForPhase(CapturePhase::idle)); }
    void cleanup() { m_copier.reset(); }
    void cleanupTestCase()
    {
        m_live.reset();
        m_instance.reset();
    }

    void combinationTwiceWritesIntoTheNativeWindow_data()
    {
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        QTest::addColumn<QString>("id");
        QTest::newRow("Qt line edit, the dialog shared") << TargetWindow::Toolkit::qt << u"app.sovri.testtarget"_s;
        QTest::newRow("GTK entry, no dialog again") << TargetWindow::Toolkit::gtk << u"app.sovri.testgtk"_s;
    }
    // The combination starts, the combination finishes: the transcript lands after the caret of the
    // native field once the portal's dialog is shared (at the session's first paste only), the
    // user's clipboard, both types, is back as native windows read it, and the history names the
    // window's desktop file.
    void combinationTwiceWritesIntoTheNativeWindow()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        auto target = startTargetAfterCopy({u"--field"_s, u"line"_s, u"--text"_s, u"记录："_s}, toolkit);
        QVERIFY(target);
        QCOMPARE(target->command("caret 3"), QByteArray("ok"));
        const CapturedContext context = captureFocusIn(*s().dependencies().context, *target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, id);
        const qsizetype storedBefore = m_live->storedHistory().size();
        speech().transcripts = {u" 会议 moved 🙂\n"_s};
        QVERIFY(pressCombination());
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));
        QString error;
        QVERIFY2(finishWatchingDialog(*target, true, &error), qPrintable(error));
        verifyDictationCompleted(*m_live, *target, u"记录：会议 moved 🙂"_s, storedBefore, id);
        if (QTest::currentTestFailed())
            return;
        verifyGnomeUserClipboard(*g_shell, target, m_copier.get(), seeded, rich);
    }

    // A session whose dialog the user declines (a keyboard of its own: one declined stays so for
    // the session): nothing reaches the field, the text waits on the clipboard where the native
    // window pastes from, the HUD says why, and the entry is stored as failed.
    void declinedDialogLeavesTheTextOnTheClipboard()
    {
        QVERIFY(stopSession());
        const QString failure = startSession();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        auto target = startGnomeTarget(*g_shell, {u"--field"_s, u"line"_s});
        QVERIFY(target);
        QCOMPARE(captureFocusIn(*s().dependencies().context, *target).processIdentifier, target->pid());
        const QString spoken = u"留在剪贴板上的话"_s;
        speech().transcripts = {spoken};
        QVERIFY(pressCombination());
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));
        QString error;
        QVERIFY2(finishWatchingDialog(*target, false, &error), qPrintable(error));
        QCOMPARE(s().phase(), CapturePhase::failed);
        QCOMPARE(s().captureError(), std::optional(u"桌面没有允许 Sovri 输入文字"_s));
        QVERIFY(s().recoveryPresentation() && s().recoveryPresentation()->copied);
        QCOMPARE(target->value(), QString());
        QTRY_COMPARE(nativeClipboard(*target).value(u"text/plain;charset=utf-8"_s), spoken.toUtf8());
        verifyStoredAsFailed(*m_live, spoken);
    }
};

// The shell's session first: its buses, display and folders are in the environment before the
// application object and GLib read it; then the sound server the capture needs.
int main(int argc, char* argv[])
{
    // A launch in fixture mode would take no name and run as a program of its own.
    qunsetenv("SOVRI_FIXTURE_MODE");
    HeadlessGnomeShell shell(HeadlessGnomeShell::Options{.xwayland = true, .accessibility = true});
    g_shell = &shell;
    g_started = shell.start();
    int result = 0;
    {
        HeadlessDesktop desktop(HeadlessDesktop::Options{.pulseAudio = true});
        if (!desktop.start())
            qWarning("headless desktop: %s", qPrintable(desktop.failure()));
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<GnomeDictationTest>();
        QTEST_MAIN_SETUP()
        GnomeDictationTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    shell.stop();
    g_shell = nullptr;
    return result;
}

#include "tst_gnomedictation.moc"
