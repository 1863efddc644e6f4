// Whole dictations into native Wayland windows under sway run headless, over the live services as
// the program starts them in a sway session: Ctrl tapped on a virtual keyboard reaches the session
// through sway's bindings, the capture names the native window, and the text is pasted through the
// compositor's clipboard and keys. Only the speech is scripted. This process is an X client of the
// session's own X server, as the program is one of XWayland.

#include "HeadlessDesktop.h"
#include "app/panel/X11PanelWorkspace.h"
#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/wayland/NativeDictationChecks.h"
#include "tests/wayland/PanelFollowsNativeWindows.h"
#include "tests/wayland/SwayTargets.h"

#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;

class SwayDictationTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<HeadlessSway> m_sway;
    std::unique_ptr<SwayVirtualInput> m_input;
    std::unique_ptr<LiveCaptureSession> m_live;

    AppSession& s() const { return *m_live->session; }
    TranscriptSpeech& speech() const { return *m_live->speech; }
    bool tapControl() { return m_input->chord({u"Control_L"_s}); }
    CapturedContext focusIn(const TargetWindow& target) const
    {
        return captureFocusIn(*s().dependencies().context, target);
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        if (const QString failure = startSwayWithKeyboard(m_sway, m_input); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        // The session the live services are chosen for.
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "sway");
        m_live = std::make_unique<LiveCaptureSession>();
        QVERIFY2(m_live->failure().isEmpty(), qPrintable(m_live->failure()));
    }
    void init() { QVERIFY(m_live->waitForPhase(CapturePhase::idle)); }
    void cleanupTestCase()
    {
        m_live.reset();
        m_input.reset();
        m_sway.reset();
    }

    // Ctrl starts, Ctrl finishes: the transcript lands after the caret of the native line edit,
    // the user's clipboard is as it was, and the history names the native application.
    void controlTwiceWritesIntoTheNativeWindow()
    {
        auto target = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s, u"--text"_s, u"记录："_s});
        QVERIFY(target);
        QVERIFY(userCopiesInSwayTarget(*m_sway, *m_input, *target, "seeded", "<b>seeded</b>"));
        QCOMPARE(target->command("caret 3"), QByteArray("ok"));
        const CapturedContext context = focusIn(*target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, u"app.sovri.testtarget"_s);
        const qsizetype storedBefore = m_live->storedHistory().size();
        speech().transcripts = {u" 会议 moved 🙂\n"_s};
        QVERIFY(tapControl());
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));
        QVERIFY(tapControl());
        verifyDictationWritten(*m_live, *target, u"记录：会议 moved 🙂"_s, "seeded", "<b>seeded</b>", storedBefore,
                               u"app.sovri.testtarget"_s);
    }

    // Another native window takes the focus while the capture listens: the text goes to the
    // compositor's clipboard, where native windows paste it from, and the entry is stored as failed.
    void focusMovedAwayLeavesTheTextWhereNativeWindowsPasteFrom()
    {
        auto target = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(target);
        focusIn(*target);
        const QString spoken = u"留在剪贴板上的话"_s;
        speech().transcripts = {spoken};
        QVERIFY(tapControl());
        QVERIFY(m_live->waitForPhase(CapturePhase::listening));
        auto other = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(other);
        QVERIFY(tapControl());
        verifyDictationLeftOnTheClipboard(*m_live, *target, *other, spoken);
    }

    // The tray panel's target: the native window in front, a running application, brought back.
    void panelWorkspaceSeesNativeWindows()
    {
        auto first = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(first);
        auto second = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(second);
        X11PanelWorkspace workspace;
        QCOMPARE(settle(workspace.frontmostProcess()).value, std::optional<std::optional<qint32>>(second->pid()));
        const PanelApplicationState state = settle(workspace.application(first->pid())).value.value();
        QVERIFY(state.running && state.regular);
        workspace.activate(first->pid());
        QTRY_COMPARE(m_sway->focusedPid(), qint64(first->pid()));
        QCOMPARE(settle(workspace.frontmostProcess()).value, std::optional<std::optional<qint32>>(first->pid()));
    }

    // A switch between them, made by sway alone, reaches the panel from sway's window events.
    void panelFollowsNativeSwitches()
    {
        auto first = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(first);
        auto second = startSwayTarget(*m_sway, {u"--field"_s, u"line"_s});
        QVERIFY(second);
        verifyPanelFollowsNativeSwitches(*first, *second,
                                         [&](const TargetWindow& target) { return focusSwayTarget(*m_sway, target); });
    }
};

SOVRI_DESKTOP_TEST_MAIN(SwayDictationTest, sovri::HeadlessDesktop::Options{.pulseAudio = true, .x11 = true,
                                                                           .windowManager = true, .dbus = true,
                                                                           .atspi = true})

#include "tst_swaydictation.moc"
