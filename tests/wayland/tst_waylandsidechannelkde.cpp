// The Wayland side channel against a real KWin, headless: what KWin offers a program its desktop
// file grants, keys through fake input into a native window, our selection pasted into a native Qt
// field, the user's clipboard saved and put back byte for byte, the ownership check, and the active
// window, its activation and its changes told through KDE's window management, with two native
// windows.

#include "KdeTargets.h"
#include "SideChannelChecks.h"

#include "linux/wayland/KdeWindows.h"

#include "KWinSession.h"
#include "WaylandTestWindow.h"

#include "ChildProcess.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <utility>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace sovri::sidechannel;
using PasteChord = WaylandSideChannel::PasteChord;

namespace {

constexpr int waitMs = 15000;
const QString targetAppId = u"app.sovri.testtarget"_s;

KWinSession& session()
{
    return *KWinSession::current();
}

}  // namespace

class WaylandSideChannelKdeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void offersWhatTheDesktopFileGrants();
    void chordArrivesAsFromAKeyboard_data();
    void chordArrivesAsFromAKeyboard();
    void activeWindowNamesTheNativeWindow();
    void activationMovesTheFocus_data();
    void activationMovesTheFocus();
    void pasteReachesTheNativeField();
    void userClipboardComesBackByteEqual_data();
    void userClipboardComesBackByteEqual();
    void ownershipEndsWhenAnotherClientTakesTheSelection();
    void closedWindowIsForgotten();
    void programWithoutTheGrantIsToldOnce();

private:
    bool startTarget();
    bool focus(qint32 pid);
    QStringList windowLinesSince(qsizetype from) const { return session().targetWindowLines().mid(from); }
    // What the event window last said of its focus: Qt says a focus out a moment late, so a test
    // starts only once it has.
    static bool eventWindowFocused()
    {
        const QStringList lines = session().targetWindowLines().filter(QRegularExpression(u"^focus "_s));
        return !lines.isEmpty() && lines.last() == u"focus in"_s;
    }

    Notices m_notices;
    std::shared_ptr<WaylandSideChannel> m_channel;
    std::unique_ptr<KdeWindows> m_windows;
    std::unique_ptr<TargetWindow> m_target;
    qint32 m_eventWindowPid = 0;
    bool m_newDevice = true;
};

void WaylandSideChannelKdeTest::initTestCase()
{
    SOVRI_REQUIRE_KWIN();
    QString error;
    QVERIFY2(session().startTargetWindow(&error), qPrintable(error + u'\n' + session().logs()));
    m_channel = std::make_shared<WaylandSideChannel>(m_notices.sink());
    m_windows = std::make_unique<KdeWindows>(m_channel);
}

void WaylandSideChannelKdeTest::cleanupTestCase()
{
    m_windows.reset();
    m_channel.reset();
    m_target.reset();
    if (KWinSession::current())
        session().stopTargetWindow();
}

bool WaylandSideChannelKdeTest::startTarget()
{
    if (m_target)
        return true;
    // The target is a native Wayland client; this process stays off any display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    m_target = std::make_unique<TargetWindow>(QStringList{u"--field"_s, u"line"_s});
    qputenv("QT_QPA_PLATFORM", platform);
    // KWin focuses a new window once it maps it; the tests start after that, as seen by both.
    return m_target->ready() && focus(m_target->pid()) && spinUntil([] { return !eventWindowFocused(); }, waitMs);
}

bool WaylandSideChannelKdeTest::focus(qint32 pid)
{
    return focusKdeTarget(*m_windows, pid);
}

void WaylandSideChannelKdeTest::offersWhatTheDesktopFileGrants()
{
    QVERIFY(WaylandSideChannel::sessionHasWayland());
    const WaylandSideChannel::Globals globals = m_channel->globals();
    QVERIFY(globals.connected);
    QVERIFY(globals.dataControl);
    // Granted by the desktop file KWinSession writes for this executable.
    QVERIFY(globals.fakeInput);
    QVERIFY(globals.windowManagement);
    // KWin 5.27 has no virtual keyboard for clients: keys go through fake input.
    QVERIFY(!globals.virtualKeyboard);
}

void WaylandSideChannelKdeTest::chordArrivesAsFromAKeyboard_data()
{
    chordRows();
}

void WaylandSideChannelKdeTest::chordArrivesAsFromAKeyboard()
{
    QFETCH(QList<KeyChord>, chords);
    QFETCH(QStringList, events);
    const qsizetype from = session().targetWindowLines().size();
    QVERIFY(m_channel->sendKeys(chords));
    QVERIFY2(spinUntil([&] { return windowLinesSince(from).contains(events.last()); }, waitMs),
             qPrintable(windowLinesSince(from).join(u", "_s)));
    QStringList seen = windowLinesSince(from);
    seen.removeIf([](const QString& line) { return line.startsWith(u"focus"_s); });
    // The first row is the first key of the channel's new device, after the throwaway Shift, which
    // KWin (unlike the other paths) delivers.
    const QStringList throwaway{u"press Shift+Shift"_s, u"release Shift"_s};
    if (std::exchange(m_newDevice, false) && seen.mid(0, 2) == throwaway)
        seen.remove(0, 2);
    QVERIFY2(seen == events, qPrintable(seen.join(u", "_s)));
}

void WaylandSideChannelKdeTest::activeWindowNamesTheNativeWindow()
{
    std::optional<NativeWindow> active;
    // The window started focused; KWin names it by its Wayland app_id, which Qt makes of the
    // program's file name.
    QVERIFY(spinUntil([&] { return (active = m_windows->active()).has_value(); }, waitMs));
    QCOMPARE(active->title, u"sovri-test-window"_s);
    QCOMPARE(active->appId, QFileInfo(WaylandTestWindow::program()).fileName());
    QVERIFY(!active->xwayland);
    QVERIFY(active->processIdentifier > 0);
    QVERIFY(QFileInfo(u"/proc/%1/exe"_s.arg(active->processIdentifier)).canonicalFilePath()
            == QFileInfo(WaylandTestWindow::program()).canonicalFilePath());
    m_eventWindowPid = active->processIdentifier;
    QCOMPARE(m_channel->activeWindow(), active);
}

void WaylandSideChannelKdeTest::activationMovesTheFocus_data()
{
    QTest::addColumn<bool>("eventWindow");  // else the target window
    QTest::addColumn<QString>("appId");     // empty: none given; "other": the other window's
    QTest::addColumn<bool>("accepted");
    QTest::newRow("the target, by pid") << false << QString() << true;
    QTest::newRow("the event window, by pid and app id") << true << u"own"_s << true;
    QTest::newRow("the one already active") << true << QString() << true;
    QTest::newRow("the target, with the event window's app id") << false << u"other"_s << false;
    QTest::newRow("the target, by pid and app id") << false << u"own"_s << true;
    QTest::newRow("the event window, with the target's app id") << true << u"other"_s << false;
}

void WaylandSideChannelKdeTest::activationMovesTheFocus()
{
    QFETCH(bool, eventWindow);
    QFETCH(QString, appId);
    QFETCH(bool, accepted);
    QVERIFY(m_eventWindowPid > 0);
    QVERIFY2(startTarget(), "the native Wayland target window does not start");
    const QString eventAppId = QFileInfo(WaylandTestWindow::program()).fileName();
    const qint32 pid = eventWindow ? m_eventWindowPid : m_target->pid();
    std::optional<QString> asked;
    if (appId == u"own"_s)
        asked = eventWindow ? eventAppId : targetAppId;
    else if (appId == u"other"_s)
        asked = eventWindow ? targetAppId : eventAppId;
    // Both windows are known, and the event window has said where the focus is, before the request.
    std::optional<NativeWindow> before;
    QVERIFY(spinUntil([&] { return (before = m_windows->active()).has_value(); }, waitMs));
    QVERIFY(spinUntil([&] { return eventWindowFocused() == (before->processIdentifier == m_eventWindowPid); }, waitMs));
    const qsizetype from = session().targetWindowLines().size();
    std::atomic<int> heard = 0;
    const std::shared_ptr<void> watch = m_windows->watchFocus([&] { ++heard; });
    QVERIFY(watch);

    QCOMPARE(m_windows->activate(pid, asked), accepted);
    if (!accepted) {
        QCOMPARE(m_windows->active(), before);
        return;
    }
    QStringList trail;
    QVERIFY2(spinUntil(
                 [&] {
                     const std::optional<NativeWindow> after = m_windows->active();
                     trail << (after ? QString::number(after->processIdentifier) : u"none"_s);
                     return after && after->processIdentifier == pid
                            && after->appId == (eventWindow ? eventAppId : targetAppId);
                 },
                 waitMs),
             qPrintable(u"active: %1"_s.arg(trail.mid(0, 20).join(u' '))));
    if (before->processIdentifier == pid)
        return;
    // Told from KWin's window states, as any switch is.
    QVERIFY(spinUntil([&] { return heard > 0; }, waitMs));
    // The window itself sees the focus move, and the keys go there.
    if (eventWindow) {
        QVERIFY2(spinUntil([&] { return windowLinesSince(from).contains(u"focus in"_s); }, waitMs),
                 qPrintable(windowLinesSince(from).join(u", "_s)));
        QVERIFY(m_channel->sendKeys({KeyChord::undo()}));
        QVERIFY2(spinUntil([&] { return windowLinesSince(from).contains(u"press Ctrl+Z"_s); }, waitMs),
                 qPrintable(windowLinesSince(from).join(u", "_s)));
    } else {
        const QString text = QString::fromLatin1(QTest::currentDataTag());
        QCOMPARE(m_target->command("set"), "ok");
        QVERIFY(m_channel->setText(text));
        QVERIFY(m_channel->sendPaste(PasteChord::ctrlV));
        QVERIFY2(spinUntil([&] { return m_target->value() == text; }, waitMs),
                 qPrintable(windowLinesSince(from).join(u", "_s)));
        QVERIFY(!windowLinesSince(from).contains(u"press Ctrl+V"_s));
    }
}

void WaylandSideChannelKdeTest::pasteReachesTheNativeField()
{
    QVERIFY2(startTarget(), "the native Wayland target window does not start");
    QVERIFY(focus(m_target->pid()));
    const QString text = u"你好，KWin ✓ \"quoted\""_s;
    QCOMPARE(m_target->command("set"), "ok");
    QVERIFY(m_channel->setText(text));
    QVERIFY(m_channel->sendPaste(PasteChord::ctrlV));
    QVERIFY(spinUntil([&] { return m_target->value() == text; }, waitMs));
}

void WaylandSideChannelKdeTest::userClipboardComesBackByteEqual_data()
{
    clipboardRows();
}

void WaylandSideChannelKdeTest::userClipboardComesBackByteEqual()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, rich);
    QVERIFY2(startTarget(), "the native Wayland target window does not start");
    QVERIFY(focus(m_target->pid()));
    // The user copies in a native window (plain text and a type of its own), as after a Ctrl+C.
    QVERIFY(m_channel->sendKeys({KeyChord{u'c', 54, false}}));
    QCOMPARE(m_target->command("copy " + plain.toHex() + ' ' + rich.toHex()), "ok");
    verifyClipboardComesBack(*m_channel, *m_target, plain, rich);
}

void WaylandSideChannelKdeTest::ownershipEndsWhenAnotherClientTakesTheSelection()
{
    QVERIFY(m_channel->setText(u"ours"_s));
    QVERIFY(m_channel->ownsSelection());
    // Asking does not lose it.
    QVERIFY(m_channel->ownsSelection());
    const quint64 foreign = m_channel->foreignSelectionChanges();
    ChildProcess copy;
    QString error;
    QTemporaryDir folder;
    QVERIFY2(copy.start(u"wl-copy"_s, {u"--foreground"_s, u"theirs"_s}, {}, folder.filePath(u"wl-copy.log"_s), &error),
             qPrintable(error));
    QVERIFY(spinUntil([&] { return !m_channel->ownsSelection(); }, waitMs));
    QCOMPARE(wlPaste({u"-n"_s}), QByteArray("theirs"));
    QCOMPARE(m_channel->foreignSelectionChanges(), foreign + 1);
    QVERIFY(m_channel->setText(u"ours again"_s));
    QVERIFY(m_channel->ownsSelection());
    QCOMPARE(m_channel->foreignSelectionChanges(), foreign + 1);
    copy.stop();
    QVERIFY(m_notices.texts().isEmpty());
}

void WaylandSideChannelKdeTest::closedWindowIsForgotten()
{
    QVERIFY2(startTarget(), "the native Wayland target window does not start");
    QVERIFY(focus(m_target->pid()));
    const qint32 gone = m_target->pid();
    m_target.reset();
    // KWin unmaps it, and the focus goes back to the event window.
    QVERIFY(spinUntil(
        [&] {
            const std::optional<NativeWindow> active = m_windows->active();
            return !active || active->processIdentifier != gone;
        },
        waitMs));
    QVERIFY(!m_windows->activate(gone, std::nullopt));
    QVERIFY(!m_windows->activate(gone, targetAppId));
    QVERIFY(!m_windows->activate(0, std::nullopt));
    QVERIFY(m_windows->activate(m_eventWindowPid, std::nullopt));
    QCOMPARE(m_windows->active()->processIdentifier, m_eventWindowPid);
}

void WaylandSideChannelKdeTest::programWithoutTheGrantIsToldOnce()
{
    QString output;
    QCOMPARE(ChildProcess::run(QStringLiteral(SOVRI_TEST_UNGRANTED_CHANNEL), {}, 60s, &output, session().environment()),
             0);
    QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.startsWith(u"qt."_s) || line.startsWith(u"QStandardPaths"_s); });
    const QStringList notices = lines.filter(QRegularExpression(u"^notice "_s));
    lines.removeIf([](const QString& line) { return line.startsWith(u"notice "_s); });
    // The clipboard stays open to every client; keys and windows are for the granted program.
    QCOMPARE(lines, (QStringList{u"globals connected=1 dataControl=1 virtualKeyboard=0 fakeInput=0 windowManagement=0"_s,
                                 u"keys 0"_s, u"active none"_s, u"activate 0"_s, u"keys 0"_s, u"active none"_s,
                                 u"activate 0"_s}));
    QCOMPARE(notices.size(), 1);
    const QString notice = QString::fromUtf8(QByteArray::fromHex(notices.first().mid(7).toLatin1()));
    QVERIFY2(notice.startsWith(u"KDE Plasma 不允许 Sovri 输入按键"_s), qPrintable(notice));
}

SOVRI_KWIN_TEST_MAIN(WaylandSideChannelKdeTest)

#include "tst_waylandsidechannelkde.moc"
