// Whole dictations into native Wayland windows under KWin run headless, over the live services as
// the program starts them in a KDE Plasma session: the dictation shortcut, pressed on KWin's fake
// input, reaches the session through the desktop portal's GlobalShortcuts (or, with the user's
// consent, KWin's modifier-only entry), the capture names the native window through KWin's window
// management, and the text is pasted through data-control and fake input. Only the speech is
// scripted. This process is an X client of the session's own X server, as the program is one of
// XWayland; KWin's session bus carries the portal, the program's name and the accessibility bus.

#include "HeadlessDesktop.h"
#include "KWinFakeInput.h"
#include "KWinSession.h"
#include "app/platform/SingleInstance.h"
#include "tests/support/capture/LiveCaptureSession.h"
#include "tests/wayland/KdeTargets.h"
#include "tests/wayland/NativeDictationChecks.h"

#include "linux/accessibility/AccessibilityPreflight.h"
#include "linux/accessibility/DesktopFocus.h"

#include <QFile>
#include <QTest>

#include <linux/input-event-codes.h>

using namespace sovri;
using namespace Qt::StringLiterals;

class KdeDictationTest : public QObject {
    Q_OBJECT

public:
    // How the user's dictation shortcut reaches the session.
    enum class Shortcut { portalCombination, kwinModifierTap };
    Q_ENUM(Shortcut)

private:
    KWinFakeInput m_input;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<LiveCaptureSession> m_live;
    std::unique_ptr<TargetWindow> m_copier;
    Shortcut m_shortcut = Shortcut::portalCombination;
    QByteArray m_kwinrc;  // as KWin left it, before the session started

    static QByteArray readKwinrc()
    {
        QFile file(KWinSession::current()->kwinrcPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    AppSession& s() const { return *m_live->session; }
    TranscriptSpeech& speech() const { return *m_live->speech; }
    NativeWindows& windows() const { return *DesktopFocus::waylandWindows(); }
    CapturedContext focusIn(const TargetWindow& target) const
    {
        return captureFocusIn(*s().dependencies().context, target);
    }
    std::unique_ptr<TargetWindow> startTarget(const QStringList& arguments,
                                              TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
    {
        return startKdeTarget(windows(), arguments, toolkit);
    }

    // The user's shortcut as a keyboard gives it, keys released in reverse order.
    void press()
    {
        const QList<quint32> keys = m_shortcut == Shortcut::portalCombination
                                        ? QList<quint32>{KEY_LEFTCTRL, KEY_LEFTALT, KEY_D}
                                        : QList<quint32>{KEY_LEFTCTRL};
        for (const quint32 key : keys)
            m_input.key(key, true);
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            m_input.key(*key, false);
        m_input.sync();
    }
    // The shortcut as the session sees it: a changed shortcut is live in KWin a moment after the
    // session gave it (the portal's new session, KWin's reading of kwinrc), so pressed again while
    // the session stays idle.
    bool pressUntil(CapturePhase phase)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            press();
            if (m_live->waitForPhase(phase, 2000))
                return true;
            if (s().phase() != CapturePhase::idle)
                return false;
        }
        return false;
    }
    // Switches the user's dictation shortcut, as the settings do.
    void useShortcut(Shortcut shortcut)
    {
        m_shortcut = shortcut;
        s().modifyPreferences([&](UserPreferences& p) {
            p.kwinModifierShortcutsAllowed = shortcut == Shortcut::kwinModifierTap;
            p.hotkeys = shortcut == Shortcut::kwinModifierTap ? UserPreferences::defaultHotkeys() : dictationOnCtrlAltD();
        });
        s().savePreferences();
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_KWIN();
        QVERIFY2(HeadlessDesktop::current(), "no headless desktop session in this test program");
        if (const QString failure = HeadlessDesktop::current()->failure(); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        QString error;
        QVERIFY2(m_input.connect(KWinSession::current()->socketPath(), &error), qPrintable(error));
        m_kwinrc = readKwinrc();
        // The name KWin calls for a modifier tap, claimed first as the program claims it.
        m_instance = std::make_unique<SingleInstance>();
        QCOMPARE(m_instance->claim(QProcessEnvironment::systemEnvironment(), {}), SingleInstance::Claim::primary);
        // The session the live services are chosen for (KWinSession's environment).
        QCOMPARE(qgetenv("XDG_CURRENT_DESKTOP"), QByteArray("KDE"));
        QCOMPARE(qgetenv("XDG_SESSION_TYPE"), QByteArray("wayland"));
        // The program's first reading of the accessibility switch, which its session follows.
        QVERIFY2(QTest::qWaitFor([] { return AccessibilityPreflight::authorized(); }, 10000),
                 "the accessibility bus is off");
        m_live = std::make_unique<LiveCaptureSession>();
        QVERIFY2(m_live->failure().isEmpty(), qPrintable(m_live->failure() + u'\n' + KWinSession::current()->logs()));
        QVERIFY(DesktopFocus::waylandWindows());
        useShortcut(Shortcut::portalCombination);
    }
    void init() { QVERIFY(m_live && m_live->waitForPhase(CapturePhase::idle)); }
    // A case that failed midway leaves no key held, and no copier serving the clipboard.
    void cleanup()
    {
        m_copier.reset();
        if (!m_input.isConnected())
            return;
        for (const quint32 key : {KEY_D, KEY_LEFTALT, KEY_LEFTCTRL})
            m_input.key(key, false);
        m_input.sync();
    }
    void cleanupTestCase()
    {
        m_live.reset();
        m_instance.reset();
    }

    void shortcutTwiceWritesIntoTheNativeWindow_data()
    {
        QTest::addColumn<Shortcut>("shortcut");
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        QTest::addColumn<QString>("id");
        QTest::newRow("Ctrl+Alt+D, Qt line edit")
            << Shortcut::portalCombination << TargetWindow::Toolkit::qt << u"app.sovri.testtarget"_s;
        QTest::newRow("Ctrl+Alt+D, GTK entry")
            << Shortcut::portalCombination << TargetWindow::Toolkit::gtk << u"app.sovri.testgtk"_s;
        QTest::newRow("Ctrl alone, Qt line edit")
            << Shortcut::kwinModifierTap << TargetWindow::Toolkit::qt << u"app.sovri.testtarget"_s;
    }
    // The shortcut starts, the shortcut finishes: the transcript lands after the caret of the
    // native field, the user's clipboard is as it was, and the history names the native application.
    void shortcutTwiceWritesIntoTheNativeWindow()
    {
        QFETCH(Shortcut, shortcut);
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        useShortcut(shortcut);
        // The user copies in a Qt window (the GTK target copies nothing), then goes to the target.
        m_copier = startTarget({u"--field"_s, u"line"_s});
        QVERIFY(m_copier);
        QVERIFY(userCopiesInKdeTarget(windows(), *m_copier, "seeded", "<b>seeded</b>"));
        auto target = startTarget({u"--field"_s, u"line"_s, u"--text"_s, u"记录："_s}, toolkit);
        QVERIFY(target);
        QCOMPARE(target->command("caret 3"), QByteArray("ok"));
        const CapturedContext context = focusIn(*target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, id);
        const qsizetype storedBefore = m_live->storedHistory().size();
        speech().transcripts = {u" 会议 moved 🙂\n"_s};
        QVERIFY2(pressUntil(CapturePhase::listening), qPrintable(KWinSession::current()->logs()));
        press();
        verifyDictationWritten(*m_live, *target, u"记录：会议 moved 🙂"_s, "seeded", "<b>seeded</b>", storedBefore, id);
    }

    // Another native window takes the focus while the capture listens: the text goes to the
    // compositor's clipboard, where native windows paste it from, and the entry is stored as failed.
    void focusMovedAwayLeavesTheTextWhereNativeWindowsPasteFrom()
    {
        useShortcut(Shortcut::portalCombination);
        auto target = startTarget({u"--field"_s, u"line"_s});
        QVERIFY(target);
        focusIn(*target);
        const QString spoken = u"留在剪贴板上的话"_s;
        speech().transcripts = {spoken};
        QVERIFY(pressUntil(CapturePhase::listening));
        auto other = startTarget({u"--field"_s, u"line"_s});
        QVERIFY(other);
        press();
        verifyDictationLeftOnTheClipboard(*m_live, *target, *other, spoken);
    }

    // The program ends (after the user's consent to the modifier entry): kwinrc is as it was.
    void quittingGivesKwinrcBack()
    {
        useShortcut(Shortcut::kwinModifierTap);
        QVERIFY(spinUntil([] { return readKwinrc().contains("ControlTapped"); }, 15000));
        m_live.reset();
        QCOMPARE(readKwinrc(), m_kwinrc);
    }
};

// KWin first (it sets this process's environment to its session, its bus included), then the
// desktop session: its X server for this process, its sound server, and the accessibility bus
// started on KWin's bus, so that the portal and AT-SPI answer on one session bus as in Plasma.
int main(int argc, char* argv[])
{
    sovri::KWinSession kwin;
    if (!kwin.start())
        qWarning("headless KWin: %s", qPrintable(kwin.failure()));
    const QByteArray socket = kwin.socketPath().toUtf8();
    sovri::HeadlessDesktop desktop(sovri::HeadlessDesktop::Options{
        .pulseAudio = true, .x11 = true, .atspi = true, .sharedBus = kwin.busAddress()});
    if (!desktop.start())
        qWarning("headless desktop: %s", qPrintable(desktop.failure()));
    // By its whole path: the desktop session gives this process a runtime folder of its own.
    qputenv("WAYLAND_DISPLAY", socket);
    QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<KdeDictationTest>();
    QTEST_MAIN_SETUP()
    KdeDictationTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_kdedictation.moc"
