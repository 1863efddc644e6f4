// The Wayland side channel against a real sway, headless: our selection pasted by our virtual
// keyboard into a native Qt window's field, the user's clipboard saved and put back byte for byte,
// the ownership check, and a compositor that goes away and another that takes its place.

#include "SideChannelChecks.h"

#include "HeadlessSway.h"
#include "SwayVirtualInput.h"

#include "ChildProcess.h"

#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <signal.h>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace sovri::sidechannel;
using PasteChord = WaylandSideChannel::PasteChord;

namespace {

constexpr int waitMs = 15000;

}  // namespace

class WaylandSideChannelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void offersBothGlobals();
    void pasteReachesTheNativeField_data();
    void pasteReachesTheNativeField();
    void userClipboardComesBackByteEqual_data();
    void userClipboardComesBackByteEqual();
    void emptyClipboardComesBackEmpty();
    void ownershipEndsWhenAnotherClientTakesTheSelection_data();
    void ownershipEndsWhenAnotherClientTakesTheSelection();
    void chordArrivesAsFromAKeyboard_data();
    void chordArrivesAsFromAKeyboard();
    void callsFromManyThreadsAtOnce();
    void hungCompositorEndsTheCallAndIsReachedAgain();
    void lostCompositorIsSaidAndTheNextUseReconnects();

private:
    bool focusTarget();
    // As a user's Ctrl+C: sway takes a window's selection only with an input event newer than
    // the last selection set. The key may reach the window after the command does, so the copy is
    // made again until the compositor has it.
    QByteArray targetCopies(const QByteArray& plain, const QByteArray& rich);

    std::unique_ptr<HeadlessSway> m_sway;
    std::unique_ptr<SwayVirtualInput> m_input;
    bool m_windowStarted = false;
    std::unique_ptr<TargetWindow> m_target;
    Notices m_notices;
    std::unique_ptr<WaylandSideChannel> m_channel;
};

void WaylandSideChannelTest::initTestCase()
{
    m_sway = std::make_unique<HeadlessSway>();
    QString error;
    if (!m_sway->start({}, &error))
        QFAIL(qPrintable(u"sway does not start headless: "_s + error));
    // The target is a native Wayland client; this process stays off any display.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
    m_target = std::make_unique<TargetWindow>(QStringList{u"--field"_s, u"line"_s});
    qputenv("QT_QPA_PLATFORM", platform);
    if (!m_target->ready())
        QFAIL("the native Wayland target window does not start");
    if (!focusTarget())
        QFAIL("the native Wayland target window does not get the focus");
    m_input = std::make_unique<SwayVirtualInput>();
    if (!m_input->connect(m_sway->waylandDisplay(), &error))
        QFAIL(qPrintable(error));
    m_channel = std::make_unique<WaylandSideChannel>(m_notices.sink());
}

void WaylandSideChannelTest::cleanupTestCase()
{
    m_channel.reset();
    m_input.reset();
    m_target.reset();
    m_sway.reset();
}

QByteArray WaylandSideChannelTest::targetCopies(const QByteArray& plain, const QByteArray& rich)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!focusTarget() || !m_input->chord({u"Control_L"_s, u"c"_s}))
            return "no input";
        const QByteArray answer = m_target->command("copy " + plain.toHex() + ' ' + rich.toHex());
        if (answer != "ok")
            return answer;
        if (spinUntil([&] { return wlPaste({u"-n"_s, u"-t"_s, u"text/plain"_s}) == plain; }, 2000))
            return answer;
    }
    return "the compositor never took the window's selection";
}

bool WaylandSideChannelTest::focusTarget()
{
    const qint64 pid = m_target->pid();
    return spinUntil(
        [&] {
            m_sway->swaymsg({u"[pid=%1] focus"_s.arg(pid)});
            return m_sway->focusedPid() == pid;
        },
        waitMs);
}

void WaylandSideChannelTest::offersBothGlobals()
{
    QVERIFY(WaylandSideChannel::sessionHasWayland());
    const WaylandSideChannel::Globals globals = m_channel->globals();
    QVERIFY(globals.connected);
    QVERIFY(globals.dataControl);
    QVERIFY(globals.virtualKeyboard);
}

void WaylandSideChannelTest::pasteReachesTheNativeField_data()
{
    QTest::addColumn<QString>("text");
    // The first row is the first key of the channel's new device.
    QTest::newRow("ascii") << u"hello sway"_s;
    QTest::newRow("chinese and a symbol") << u"你好，世界 ✓"_s;
    QTest::newRow("quotes and spaces") << u"  \"a\" 'b'  "_s;
}

void WaylandSideChannelTest::pasteReachesTheNativeField()
{
    QFETCH(QString, text);
    QVERIFY(focusTarget());
    QCOMPARE(m_target->command("set"), "ok");
    QVERIFY(m_channel->setText(text));
    QVERIFY(m_channel->sendPaste(PasteChord::ctrlV));
    QVERIFY(spinUntil([&] { return m_target->value() == text; }, waitMs));
    // One paste, not two: nothing more arrives after it.
    QTest::qWait(200);
    QCOMPARE(m_target->value(), text);
}

void WaylandSideChannelTest::userClipboardComesBackByteEqual_data()
{
    clipboardRows();
}

void WaylandSideChannelTest::userClipboardComesBackByteEqual()
{
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, rich);
    // The user copies in a native window: plain text and a type of its own.
    QCOMPARE(targetCopies(plain, rich), "ok");
    verifyClipboardComesBack(*m_channel, *m_target, plain, rich);
}

void WaylandSideChannelTest::emptyClipboardComesBackEmpty()
{
    QCOMPARE(ChildProcess::run(u"wl-copy"_s, {u"--clear"_s}, 10s), 0);
    std::optional<WaylandSelection> saved;
    QVERIFY(spinUntil([&] { return (saved = m_channel->saveSelection()) && saved->isEmpty(); }, waitMs));
    QVERIFY(m_channel->setText(u"dictated"_s));
    QVERIFY(wlPaste({u"--list-types"_s}));
    const quint64 foreign = m_channel->foreignSelectionChanges();
    QVERIFY(m_channel->restoreSelection(*saved));
    QVERIFY(!wlPaste({u"--list-types"_s}));
    QVERIFY(!m_channel->ownsSelection());
    // Our own clear is no one else's write.
    QCOMPARE(m_channel->foreignSelectionChanges(), foreign);
}

void WaylandSideChannelTest::ownershipEndsWhenAnotherClientTakesTheSelection_data()
{
    QTest::addColumn<bool>("nativeWindow");
    QTest::newRow("data-control client (wl-copy)") << false;
    QTest::newRow("focused native window") << true;
}

void WaylandSideChannelTest::ownershipEndsWhenAnotherClientTakesTheSelection()
{
    QFETCH(bool, nativeWindow);
    QVERIFY(focusTarget());
    QVERIFY(m_channel->setText(u"ours"_s));
    QVERIFY(m_channel->ownsSelection());
    // Asking does not lose it.
    QVERIFY(m_channel->ownsSelection());
    const quint64 foreign = m_channel->foreignSelectionChanges();
    ChildProcess copy;
    if (nativeWindow) {
        QCOMPARE(targetCopies("theirs", "\0"), "ok");
    } else {
        QString error;
        QTemporaryDir folder;
        QVERIFY2(copy.start(u"wl-copy"_s, {u"--foreground"_s, u"theirs"_s}, {}, folder.filePath(u"wl-copy.log"_s), &error),
                 qPrintable(error));
    }
    QVERIFY(spinUntil([&] { return !m_channel->ownsSelection(); }, waitMs));
    QCOMPARE(wlPaste({u"-n"_s}), QByteArray("theirs"));
    QCOMPARE(m_channel->foreignSelectionChanges(), foreign + 1);
    // Taking it again makes it ours again, and is not counted as theirs.
    QVERIFY(m_channel->setText(u"ours again"_s));
    QVERIFY(m_channel->ownsSelection());
    QCOMPARE(m_channel->foreignSelectionChanges(), foreign + 1);
    copy.stop();
}

void WaylandSideChannelTest::chordArrivesAsFromAKeyboard_data()
{
    chordRows();
}

void WaylandSideChannelTest::chordArrivesAsFromAKeyboard()
{
    QFETCH(QList<KeyChord>, chords);
    QFETCH(QStringList, events);
    QString error;
    if (!m_windowStarted && !m_sway->startWindow(&error))
        QFAIL(qPrintable(error));
    m_windowStarted = true;
    QVERIFY(m_sway->swaymsg({u"[title=\"sovri-test-window\"] focus"_s}) == 0);
    QVERIFY(m_sway->waitForWindowEvent(u"focus in"_s, m_sway->windowEvents().lastIndexOf(u"focus out"_s) + 1,
                                       std::chrono::milliseconds(waitMs)));
    const qsizetype from = m_sway->windowEvents().size();
    QVERIFY(m_channel->sendKeys(chords));
    QVERIFY(m_sway->waitForWindowEvent(events.last(), from, std::chrono::milliseconds(waitMs)));
    QStringList seen = m_sway->windowEvents().mid(from);
    seen.removeIf([](const QString& line) { return line.startsWith(u"focus"_s); });
    QCOMPARE(seen, events);
}

void WaylandSideChannelTest::callsFromManyThreadsAtOnce()
{
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const QString text = u"thread %1 call %2"_s.arg(t).arg(i);
                // The selection is the channel's, whichever thread set it last.
                if (!m_channel->setText(text) || !m_channel->ownsSelection() || !m_channel->saveSelection()
                    || !m_channel->globals().dataControl)
                    ++failures;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY(m_channel->setText(u"last"_s));
    QCOMPARE(m_channel->saveSelection(), WaylandSelection::fromText(u"last"_s));
}

void WaylandSideChannelTest::hungCompositorEndsTheCallAndIsReachedAgain()
{
    QVERIFY(m_channel->setText(u"before"_s));
    QVERIFY(m_notices.texts().isEmpty());
    QCOMPARE(::kill(m_sway->pid(), SIGSTOP), 0);
    const bool set = m_channel->setText(u"while hung"_s);
    ::kill(m_sway->pid(), SIGCONT);
    QVERIFY(!set);
    QCOMPARE(m_notices.texts().size(), 1);
    QVERIFY(m_channel->setText(u"back"_s));
    QCOMPARE(wlPaste({u"-n"_s}), QByteArray("back"));
    QVERIFY(m_channel->ownsSelection());
}

void WaylandSideChannelTest::lostCompositorIsSaidAndTheNextUseReconnects()
{
    QVERIFY(m_channel->setText(u"before"_s));
    QCOMPARE(m_notices.texts().size(), 1);
    m_target.reset();
    m_input.reset();
    m_sway->stop();
    QVERIFY(spinUntil([&] { return m_notices.texts().size() == 2; }, waitMs));
    QVERIFY(m_notices.texts().last().contains(u"Wayland"_s));
    // Nothing to talk to: answers, no crash, no second notice.
    QVERIFY(!m_channel->ownsSelection());
    QVERIFY(!m_channel->setText(u"nowhere"_s));
    QVERIFY(!m_channel->saveSelection());
    QVERIFY(!m_channel->sendPaste(PasteChord::ctrlV));
    QCOMPARE(m_notices.texts().size(), 2);

    // Another compositor (another WAYLAND_DISPLAY): the next use reaches it.
    m_sway = std::make_unique<HeadlessSway>();
    QString error;
    if (!m_sway->start({}, &error))
        QFAIL(qPrintable(u"sway does not start again: "_s + error));
    QVERIFY(m_channel->globals().virtualKeyboard);
    QVERIFY(m_channel->setText(u"after"_s));
    QCOMPARE(wlPaste({u"-n"_s}), QByteArray("after"));
    // A new device there, on a seat with no keyboard before it: its first paste arrives whole.
    if (!m_sway->startWindow(&error))
        QFAIL(qPrintable(error));
    const qsizetype from = m_sway->windowEvents().size();
    QVERIFY(m_channel->sendPaste(PasteChord::ctrlV));
    QVERIFY2(m_sway->waitForWindowEvent(u"press Ctrl+V"_s, from, std::chrono::milliseconds(waitMs)),
             qPrintable(m_sway->windowEvents().join(u", "_s)));
    QCOMPARE(m_notices.texts().size(), 2);
}

QTEST_GUILESS_MAIN(WaylandSideChannelTest)

#include "tst_waylandsidechannel.moc"
