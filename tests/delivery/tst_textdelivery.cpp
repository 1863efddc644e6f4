// The live context capture, delivery, edit observer and receipt actions in a headless desktop
// (Xvfb, openbox, a session bus and the AT-SPI bus) against small Qt target windows in processes
// of their own.

#include "HeadlessDesktop.h"
#include "tests/delivery/TargetWindow.h"
#include "tests/support/Settle.h"

#include "core/model/SovriError.h"
#include "linux/SovriLinux.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <mutex>

#include <signal.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

// Xlib's macros after every Qt header.
#include "tests/hotkeys/XTestKeyPoster.h"

using namespace sovri;
using namespace std::chrono_literals;

namespace {

// Messages of the text delivery category, in the order they arrived. Some decisions, such as a
// clipboard target skipped for want of an answer or a restore given up, are checked through this
// list. A test that reads it clears it first, since a message left by an earlier test would
// satisfy a contains() or spoil an exact count.
QStringList g_log;

// Takes the place of the handler in force once initTestCase installs it, so it has to print as
// well as collect. A warning of the delivery category takes both paths: it is kept in g_log and
// written to stderr.
void collectLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && QByteArray(context.category) == "app.sovri.mac.text-delivery")
        g_log.append(message);
    // Debug messages stay off stderr. A check that depends on one joins g_log into its own failure
    // message, so the record still shows when it is needed.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The session's screensaver turning on or off, as the shortcut monitor's tests announce it.
bool announceScreenSaver(bool active)
{
    // A signal has no addressee: whoever on the session bus has a match for this path, interface
    // and member receives it, and the sender need not own the screensaver's service name.
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                     QStringLiteral("org.freedesktop.ScreenSaver"),
                                                     QStringLiteral("ActiveChanged"));
    signal << active;
    // True says that the message was accepted for sending, not that anyone has handled it. A
    // caller must still wait for the effect, as lockedScreenStopsThePaste does with
    // screenLocked().
    return QDBusConnection::sessionBus().send(signal);
}

// Whether any client of the accessibility bus has asked the applications for their text events.
bool textEventsRequested()
{
    // The accessibility bus is a bus of its own, whose address is asked of a service on the
    // session bus. The static makes the lookup and the connection once, at the first call, and
    // later calls reuse them.
    static const QDBusConnection bus = [] {
        const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                                QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        const QDBusReply<QString> address = QDBusConnection::sessionBus().call(ask);
        return QDBusConnection::connectToBus(address.value(), QStringLiteral("accessibility bus"));
    }();
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("/org/a11y/atspi/registry"),
                                                            QStringLiteral("org.a11y.atspi.Registry"),
                                                            QStringLiteral("GetRegisteredEvents"));
    // This call blocks the calling thread until the registry answers. That lets the answer be
    // taken inside a commit callback, before the delivery goes on.
    const QDBusMessage reply = bus.call(ask);
    // A failed call must not pass for an empty list: the checks that expect no request would then
    // succeed without having asked anything. So the whole run stops here.
    if (reply.type() != QDBusMessage::ReplyMessage)
        qFatal("the registry lists no events: %s", qPrintable(reply.errorMessage()));
    // The reply is an array of (client, event) structures with no registered Qt type, so it
    // arrives as a raw argument and is taken apart by hand. Each begin call needs its matching end
    // call, and the fields must be read in their wire order.
    const QDBusArgument listeners = reply.arguments().value(0).value<QDBusArgument>();
    bool requested = false;
    listeners.beginArray();
    while (!listeners.atEnd()) {
        QString client;
        QString event;
        listeners.beginStructure();
        listeners >> client >> event;
        listeners.endStructure();
        // The registry keeps the names in their D-Bus spelling.
        requested = requested || event.startsWith(QStringLiteral("Object:TextChanged"));
    }
    listeners.endArray();
    return requested;
}

}  // namespace

// Each test sets up its own windows and drives them through text commands such as "caret 6" or
// "copy" with hex data. The usual path is to wait for ready(), capture the focused field, deliver
// into that context, and then ask the target process for its value and clipboard, so that a
// success is checked from the receiving side. Focus, clipboard, keyboard state and g_log are
// shared by the whole run, so a test that changes the keyboard or the lock state has to put it
// back even when a check fails.
class TextDeliveryTest : public QObject {
    Q_OBJECT

private:
    // Shared by the tests and built in initTestCase, once the desktop and the accessibility
    // connection are up. A test that needs another secure input check, a shorter restore delay or
    // a replaced platform function builds its own objects instead.
    std::unique_ptr<AccessibilityContextService> m_capture;
    std::unique_ptr<AccessibilityTextDeliverer> m_deliverer;
    std::unique_ptr<AccessibilityDeliveredTextObserver> m_observer;

    CapturedContext captureIn(const TargetWindow& target) { return captureFocusIn(*m_capture, target); }

    // Runs the delivery to its end and returns either a receipt or the error, so a refusal can be
    // compared as text instead of being thrown. Timers of this thread fire meanwhile, which some
    // tests use to act in the middle of a delivery. onCommit lets a test tell a delivery that went
    // ahead from one refused beforehand.
    Settled<TextDeliveryReceipt> deliver(const QString& text, const CapturedContext& context,
                                         std::function<void()> onCommit = [] {})
    {
        return settle(m_deliverer->deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent, onCommit));
    }

    static QString failureText(const std::exception_ptr& error) { return deliveryFailureText(error); }

private slots:
    // The order matters: the desktop must exist before its data folder can take the desktop entry,
    // and the accessibility connection is checked before focus following and the three services
    // depend on it. A failed check here keeps the tests from running against a half started
    // desktop.
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        qInstallMessageHandler(collectLog);
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + QStringLiteral("/data")));
        // The first reading of the accessibility switch is made off this thread.
        QTRY_VERIFY(AccessibilityPreflight::authorized());
        QVERIFY(AtSpiWorker::shared().connected());
        // Focus following begins before any target window opens.
        // focusIsFollowedWhileThisThreadIsBusy makes no probe of its own and relies on this call.
        AtSpiFocusReader::follow();
        // With this check answering false throughout, a secure result from the shared services has
        // to come from the focused field itself, which is what passwordFieldIsSecure is after.
        const auto notSecure = [] { return false; };
        m_capture = std::make_unique<AccessibilityContextService>(notSecure);
        m_deliverer = std::make_unique<AccessibilityTextDeliverer>(notSecure);
        m_observer = std::make_unique<AccessibilityDeliveredTextObserver>(notSecure);
    }

    void captureReadsTheFocusedField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line edit") << QStringLiteral("line");
        QTest::newRow("text edit") << QStringLiteral("text");
        QTest::newRow("Qt Quick text field") << QStringLiteral("quick");
    }
    void captureReadsTheFocusedField()
    {
        QFETCH(QString, field);
        // The emoji takes two UTF-16 units. "Hello " fills units 0 to 5, the emoji units 6 and 7,
        // and the rest starts at unit 8, so an offset counted in whole characters would show up in
        // the checks below.
        const QString value = QStringLiteral("Hello 🙂 world, this is the focused field");
        TargetWindow target({QStringLiteral("--field"), field, QStringLiteral("--text"), value, QStringLiteral("--heading"),
                       QStringLiteral("Capture Window")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("select 6 2"), QByteArray("ok"));
        CapturedContext context = captureIn(target);
        QCOMPARE(context.processIdentifier, target.pid());
        // The placeholder keeps an absent value readable in the failure output and cannot be
        // mistaken for the expected one.
        QCOMPARE(context.bundleIdentifier.value_or(QStringLiteral("<absent>")), QStringLiteral("app.sovri.testtarget"));
        QCOMPARE(context.windowTitle.value_or(QStringLiteral("<absent>")), QStringLiteral("Capture Window"));
        QVERIFY(context.role && !context.role->isEmpty());
        QVERIFY(!context.isSecureField);
        // The selection can reach the accessibility bus later than the focus does, so the capture
        // is repeated until it carries selected text. The outcome of the wait is not checked here:
        // after a timeout the comparisons below fail and show what was captured last.
        spinUntil([&] {
            context = settle(m_capture->captureCurrentContext()).value.value_or(CapturedContext {});
            return context.selectedText.has_value();
        });
        // The fallback of -1 cannot equal a real position, so an absent range fails the comparison
        // instead of being dereferenced.
        QCOMPARE(context.selectedRange.value_or(UTF16TextRange(-1, -1)).location, 6);
        QCOMPARE(context.selectedRange.value_or(UTF16TextRange(-1, -1)).length, 2);
        QCOMPARE(context.selectedText, QStringLiteral("🙂"));
        QCOMPARE(context.selectionState, TextSelectionState::knownSelection);
        QCOMPARE(context.cursorBefore, QStringLiteral("Hello "));
        // The selection ends at 6 + 2 = 8 and 33 units follow it. That is less than the 40 asked
        // for, so the expected text is the whole remainder of the field.
        QCOMPARE(context.cursorAfter, value.mid(8, 40));
        QCOMPARE(context.focusedText, value);
        QCOMPARE(context.focusedValueFingerprint, CapturedContext::fingerprint(value));
        QVERIFY(context.focusedElementFingerprint);
    }

    void longSelectionIsCut()
    {
        const QString value(5000, u'x');
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("text"), QStringLiteral("--text"), value});
        QVERIFY(target.ready());
        QCOMPARE(target.command("select 0 5000"), QByteArray("ok"));
        CapturedContext context;
        // Both conditions are needed. A capture taken before the focus has settled may describe
        // another process, and one taken before the selection is known has no selected text to
        // measure.
        spinUntil([&] {
            context = settle(m_capture->captureCurrentContext()).value.value_or(CapturedContext {});
            return context.processIdentifier == target.pid() && context.selectedText.has_value();
        }, 8000);
        // The captured text stops at 4096 units while the range still reports all 5000. The
        // fingerprint is taken over the whole selection, so two long selections that differ only
        // after unit 4096 can still be told apart.
        QCOMPARE(context.selectedText->size(), 4096);
        QVERIFY(context.selectedTextWasTruncated);
        QCOMPARE(context.selectedTextFingerprint, CapturedContext::fingerprint(value));
        QCOMPARE(context.selectedRange, UTF16TextRange(0, 5000));
    }

    void passwordFieldIsSecure()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password"), QStringLiteral("--text"), QStringLiteral("hunter2")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        QVERIFY(context.isSecureField);
        // Not only the text has to be absent: a fingerprint, a range or the text around the cursor
        // would also disclose something about the password.
        QVERIFY(!context.focusedText && !context.selectedText && !context.focusedValueFingerprint
                && !context.cursorBefore && !context.cursorAfter && !context.selectedRange);
        // The state is unavailable rather than an empty selection, because nothing was learned
        // about the selection.
        QCOMPARE(context.selectionState, TextSelectionState::unavailable);
        // The context captured from the password field is handed on as it is. The delivery must
        // refuse it with its own error, and the field's unchanged value shows that no keys got
        // through.
        const auto result = deliver(QStringLiteral("dictated"), context);
        QCOMPARE(failureText(result.error), QStringLiteral("secureField"));
        QCOMPARE(target.value(), QStringLiteral("hunter2"));
    }

    // What the shortcut monitor's secure probe reads, from focus events alone: set while the
    // password field has the focus, clear once a line edit takes it.
    void passwordFieldFocusIsFollowed()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password")});
        QVERIFY(target.ready());
        const auto probe = LinuxSecureInputProbe::followingAccessibleFocus();
        // The focus a window takes as it opens sends no event we can see: move it first.
        QCOMPARE(target.command("focus other"), QByteArray("ok"));
        QCOMPARE(target.command("focus main"), QByteArray("ok"));
        // The focus event comes over the bus at its own pace, so the state is polled. The probe is
        // then asked without a wait, because it has to agree with the state just seen.
        QTRY_VERIFY_WITH_TIMEOUT(AtSpiFocusReader::passwordFieldFocused(), 8000);
        QVERIFY(probe->isSecure());
        QCOMPARE(target.command("focus other"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!AtSpiFocusReader::passwordFieldFocused(), 8000);
        QVERIFY(!probe->isSecure());
    }

    // Accessibility events are read and handled on the worker alone: they arrive while this thread
    // runs no event loop.
    void focusIsFollowedWhileThisThreadIsBusy()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("focus other"), QByteArray("ok"));
        // The state must be clear before the focus moves. Left set by an earlier password field,
        // it would end the loop below at once and prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!AtSpiFocusReader::passwordFieldFocused(), 8000);
        target.send("focus main");
        // A plain sleep is used because the QTRY macros run the event loop while they wait, and
        // that would hide a reader which depends on this thread to handle its events.
        QDeadlineTimer deadline(8000);
        while (!AtSpiFocusReader::passwordFieldFocused() && !deadline.hasExpired())
            QThread::msleep(10);
        QVERIFY(AtSpiFocusReader::passwordFieldFocused());
    }

    // With the live probe, a shortcut typed into the password field is not matched; once a line
    // edit has the focus, it is.
    void passwordFieldStopsTheShortcuts()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("password")});
        QVERIFY(target.ready());
        const auto probe = LinuxSecureInputProbe::followingAccessibleFocus();
        QCOMPARE(target.command("focus other"), QByteArray("ok"));
        QCOMPARE(target.command("focus main"), QByteArray("ok"));
        // The monitor is started only once the probe reports the password field. Otherwise the
        // first chord could be matched simply because the focus event had not arrived yet.
        QTRY_VERIFY_WITH_TIMEOUT(probe->isSecure(), 8000);
        GlobalHotkeyMonitor::Options options;
        options.secureInputCheck = [&probe] { return probe->isSecure(); };
        GlobalHotkeyMonitor monitor(options);
        // The monitor's callback and this test may run on different threads, so the list is
        // written under the lock and read as a copy taken under the same lock.
        std::mutex mutex;
        QStringList began;
        // One press can lead to several phases. Counting only those that began, and leaving out
        // cancel, gives one entry for each recognised chord.
        monitor.start([&](const HotkeyTrigger& trigger) {
            std::lock_guard lock(mutex);
            if (trigger.phase() == HotkeyGesturePhase::began && trigger.action() != HotkeyAction::cancel)
                began.append(json::caseName(trigger.action()));
        });
        const auto triggered = [&] {
            std::lock_guard lock(mutex);
            return began;
        };
        XTestKeyPoster poster;
        poster.chord({XTestKeyPoster::controlL});
        // Nothing announces that a shortcut was ignored, so the check allows a fixed time in which
        // a wrong match would have shown up.
        QTest::qWait(300);
        QCOMPARE(triggered(), QStringList());

        QCOMPARE(target.command("focus other"), QByteArray("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(!probe->isSecure(), 8000);
        QTest::qWait(200);
        // This is the same chord as before. That it now starts dictation shows that the silence
        // above came from the secure probe and not from a chord that is bound to nothing.
        poster.chord({XTestKeyPoster::controlL});
        QTRY_COMPARE_WITH_TIMEOUT(triggered(), QStringList{QStringLiteral("dictate")}, 3000);
    }

    // These rows serve eachPasteTakesItsOwnText as well, so a field kind added here runs in both
    // tests.
    void deliveryAppearsAndTheClipboardComesBack_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line edit") << QStringLiteral("line");
        QTest::newRow("text edit") << QStringLiteral("text");
        QTest::newRow("Qt Quick text field") << QStringLiteral("quick");
    }
    void deliveryAppearsAndTheClipboardComesBack()
    {
        QFETCH(QString, field);
        TargetWindow target({QStringLiteral("--field"), field, QStringLiteral("--text"), QStringLiteral("Note: ")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("caret 6"), QByteArray("ok"));
        // The length is given because the data starts with a zero byte, at which a plain C string
        // would end. It counts 4 raw bytes and the 7 of " binary", 11 in all.
        const QByteArray binary("\x00\x01\xfe\xff binary", 11);
        // The first argument becomes text/plain and the second application/x-sovri-test. Both
        // travel as hex, so that spaces and zero bytes survive the command line.
        QCOMPARE(target.command("copy " + QByteArray("seeded text").toHex() + ' ' + binary.toHex()), QByteArray("ok"));
        const QByteArray seeded = target.command("clipboard");
        const CapturedContext context = captureIn(target);
        bool committed = false;
        // The text mixes Chinese with an emoji outside the basic plane, so a paste that loses or
        // splits a character shows in the comparison. The context was captured with the caret at
        // 6, the end of "Note: ", so the text has to land behind it.
        const auto result = deliver(QStringLiteral("会议 moved 🙂"), context, [&] { committed = true; });
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QVERIFY(committed);
        // Read back through the bus, as the capture sees the field now.
        const CapturedContext after = settle(m_capture->captureCurrentContext()).value.value();
        QCOMPARE(after.focusedText, QStringLiteral("Note: 会议 moved 🙂"));
        // The same value is asked of the target itself. Together the two comparisons separate a
        // failed paste from a capture that still shows the field as it was before.
        QCOMPARE(target.value(), QStringLiteral("Note: 会议 moved 🙂"));
        // Both targets of the earlier owner, byte for byte.
        const QByteArray restored = target.command("clipboard");
        QVERIFY2(restored.contains("text/plain=" + QByteArray("seeded text").toHex()), restored.constData());
        QVERIFY2(restored.contains("application/x-sovri-test=" + binary.toHex()), restored.constData());
        // The marker that goes with our own clipboard write must be gone. If it were still there,
        // the target would be looking at our content and not at what its owner had put there.
        QVERIFY(!restored.contains("paste-session"));
        QVERIFY(result.value->canUndo());
        Q_UNUSED(seeded);
    }

    // The keys follow our clipboard write at once: each paste takes its own text, never the
    // clipboard the user had a moment before nor the delivery before it.
    void eachPasteTakesItsOwnText_data() { deliveryAppearsAndTheClipboardComesBack_data(); }
    void eachPasteTakesItsOwnText()
    {
        QFETCH(QString, field);
        AccessibilityTextDeliverer deliverer([] { return false; });
        // With no delay the restore follows the paste as closely as it can, which leaves the least
        // room for a field that has not yet taken the text.
        deliverer.restoreDelay = 0ms;  // put back as soon as the paste is seen
        TargetWindow target({QStringLiteral("--field"), field});
        QVERIFY(target.ready());
        // Both the user's copy and the dictated text carry the round number, so a paste that took
        // a stale clipboard shows which round it came from.
        for (int round = 0; round < 4; ++round) {
            // An empty argument clears the field. The value can then be compared with this round's
            // text alone.
            QCOMPARE(target.command("set "), QByteArray("ok"));
            const QByteArray theirs = QStringLiteral("用户复制的 %1").arg(round).toUtf8().toHex();
            QCOMPARE(target.command("copy " + theirs + " 00"), QByteArray("ok"));
            const QString text = QStringLiteral("第%1次口述").arg(round);
            // The field is captured anew in each round, since the context of the round before
            // describes a value that has been cleared meanwhile.
            const auto result = settle(deliverer.deliver(text, captureIn(target), false,
                                                         TextDeliveryTargetPolicy::requireCurrent));
            QVERIFY2(result.value, qPrintable(failureText(result.error)));
            QCOMPARE(target.value(), text);
            const QByteArray restored = target.command("clipboard");
            QVERIFY2(restored.contains("text/plain=" + theirs), restored.constData());
        }
    }

    // The clipboard read ahead while the user speaks is restored only while it is still what the
    // owner holds: a copy made meanwhile, by the same program, is what comes back.
    void aCopyWhileTheUserSpeaksIsWhatComesBack_data()
    {
        QTest::addColumn<bool>("copiesAgain");
        QTest::newRow("nothing copied meanwhile") << false;
        QTest::newRow("copied again meanwhile") << true;
    }
    void aCopyWhileTheUserSpeaksIsWhatComesBack()
    {
        QFETCH(bool, copiesAgain);
        AccessibilityTextDeliverer::Platform platform = AccessibilityTextDeliverer::Platform::live([] { return false; });
        // The pointer is taken before the platform is moved into the deliverer. The test and the
        // deliverer then share one pasteboard, and waiting on it here waits for the read that
        // prepare() began.
        const std::shared_ptr<Pasteboard> pasteboard = platform.pasteboard;
        AccessibilityTextDeliverer deliverer(std::move(platform));
        deliverer.restoreDelay = 0ms;
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        int notices = 0;
        const QMetaObject::Connection noticed = connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                                                        [&](QClipboard::Mode mode) { notices += mode == QClipboard::Clipboard; });
        // The handler writes to a local variable, and a failing check leaves the test early. The
        // guard cuts the connection on every way out, before that variable is gone.
        auto cleanup = qScopeGuard([&] { disconnect(noticed); });
        // Each copy is waited for until its notice reached this process, as a delivery would see it.
        const auto copy = [&](const QByteArray& text) {
            // The count is taken before the command is sent, because the notice may already arrive
            // while the target's answer is awaited. Read afterwards, it could include that notice
            // and the wait would last until its timeout.
            const int before = notices;
            return target.command("copy " + text.toHex() + " 00") == "ok" && spinUntil([&] { return notices > before; });
        };
        QVERIFY(copy("说话前复制的"));
        const CapturedContext context = captureIn(target);
        deliverer.prepare(context);
        // The prepared read, finished: this call keeps it.
        QVERIFY(settle(pasteboard->readAhead()).value);
        // The read ahead is complete by now, so the deliverer holds the first text. The second
        // copy comes from the same process: only the changed content makes what was read out of
        // date.
        if (copiesAgain)
            QVERIFY(copy("说话时复制的"));
        const auto result = settle(deliverer.deliver(QStringLiteral("口述"), context, false,
                                                     TextDeliveryTargetPolicy::requireCurrent));
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QCOMPARE(target.value(), QStringLiteral("口述"));
        const QByteArray expected = copiesAgain ? QByteArray("说话时复制的") : QByteArray("说话前复制的");
        const QByteArray restored = target.command("clipboard");
        QVERIFY2(restored.contains("text/plain=" + expected.toHex()), restored.constData());
    }

    // Also when the read begun while the user spoke is still waiting for that target as the
    // delivery starts: the delivery waits for that read rather than reading again.
    void targetTheOwnerNeverConvertsIsSkipped_data()
    {
        QTest::addColumn<bool>("readWhileSpeaking");
        QTest::newRow("read by the delivery") << false;
        QTest::newRow("read while the user spoke") << true;
    }
    void targetTheOwnerNeverConvertsIsSkipped()
    {
        QFETCH(bool, readWhileSpeaking);
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        const QByteArray binary("\x00\x01\xfe\xff dead", 9);
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner.start(QStringLiteral(SOVRI_TEST_DEAD_OWNER), {QStringLiteral("live text"), QString::fromLatin1(binary.toHex())});
        // The wait also ends when the helper has exited, so a failed start does not use up the
        // whole timeout. The comparison with "ready" then reports it.
        QVERIFY(spinUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        // Cleared before the read can begin in either row, so that the count below covers this
        // delivery's read and nothing earlier.
        g_log.clear();
        // The preparation is not waited for. The delivery is meant to start while that read is
        // still held up by the target that gets no answer.
        if (readWhileSpeaking)
            m_deliverer->prepare(context);
        const auto result = deliver(QStringLiteral("dictated"), context);
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QCOMPARE(target.value(), QStringLiteral("dictated"));
        // Read once: each read waits out the dead target's budget and says so.
        QVERIFY2(g_log.count(QStringLiteral("delivery-pasteboard target-skipped no-answer type=application/x-sovri-dead")) == 1,
                 qPrintable(g_log.join(u'\n')));
        // The targets that converted come back byte for byte; the dead one is gone.
        const QByteArray restored = target.command("clipboard");
        QVERIFY2(restored.contains("text/plain=" + QByteArray("live text").toHex()), restored.constData());
        QVERIFY2(restored.contains("application/x-sovri-test=" + binary.toHex()), restored.constData());
        QVERIFY(!restored.contains("x-sovri-dead"));
        // Losing the clipboard to our paste ends the owner.
        QVERIFY(spinUntil([&] { return owner.state() == QProcess::NotRunning; }));
    }

    // Another owner's targets are read on a worker: this thread's timers run while the owner takes
    // its time (here the budget of a target it never answers), and the snapshot then comes from
    // what was read, even while the owner answers nothing at all; every target it converted comes
    // back byte for byte, and the one it never answers is left out.
    void anotherOwnersClipboardIsReadAheadWhileThisThreadRuns()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const QByteArray binary("\x00\x01\xfe\xff ahead", 10);
        // A change notice that reaches the pasteboard after its read ahead makes it drop what it
        // read, rightly: the owner may have copied again. On a loaded machine the notice of the
        // owner taking the clipboard can come that late, so the read waits for it.
        QtClipboardPasteboard pasteboard;
        // The transactions work on the pasteboard declared above them, so what readAhead() stores
        // there is what begin() can later draw on.
        PasteboardTransactions transactions(pasteboard);
        int notices = 0;
        const QMetaObject::Connection noticed = connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
                                                        [&](QClipboard::Mode mode) { notices += mode == QClipboard::Clipboard; });
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner.start(QStringLiteral(SOVRI_TEST_DEAD_OWNER), {QStringLiteral("read ahead 🙂"), QString::fromLatin1(binary.toHex())});
        QVERIFY(spinUntil([&] { return owner.canReadLine() || owner.state() == QProcess::NotRunning; }));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ready"));
        QVERIFY(spinUntil([&] { return notices > 0; }));
        // One notice is enough: it shows that the owner's takeover has been seen here. The changes
        // made later by this test's own transaction need no counting.
        disconnect(noticed);
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5ms);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        // The wait itself runs the event loop, so the timer fires if the clipboard read stays off
        // this thread. A read that blocked here would leave the tick count at zero.
        QVERIFY(settle(pasteboard.readAhead()).value);
        timer.stop();
        QVERIFY2(ticks > 0, "the timers of this thread did not run while the clipboard was read");

        // Stopped, the owner answers nothing: the snapshot is what was read ahead.
        QCOMPARE(::kill(pid_t(owner.processId()), SIGSTOP), 0);
        // Declared outside the try block so that the result can be checked after the owner runs
        // again.
        std::optional<PasteboardTransaction> transaction;
        // An exception is swallowed so that SIGCONT is sent on this path too. The failure is not
        // lost: the transaction stays empty and the check below reports it.
        try {
            transaction = transactions.begin(QStringLiteral("dictated"), QStringLiteral("session"));
        } catch (...) {
        }
        // The owner has to run again for the end of the test: it can only notice that it lost the
        // clipboard, and exit, while it is running.
        QCOMPARE(::kill(pid_t(owner.processId()), SIGCONT), 0);
        QVERIFY(transaction);
        QCOMPARE(transaction->snapshot.items.size(), qsizetype(1));
        // The order of the representations counts in this comparison, and the target the owner
        // never answers must be missing from the list.
        const QList<PasteboardSnapshot::Representation> expected {
            {QStringLiteral("text/plain"), QByteArray("read ahead 🙂")},
            {QStringLiteral("application/x-sovri-test"), binary},
        };
        QCOMPARE(transaction->snapshot.items.first().representations, expected);

        QVERIFY(transactions.finish(*transaction));
        const QByteArray restored = target.command("clipboard");
        QVERIFY2(restored.contains("text/plain=" + QByteArray("read ahead 🙂").toHex()), restored.constData());
        QVERIFY2(restored.contains("application/x-sovri-test=" + binary.toHex()), restored.constData());
        QVERIFY(!restored.contains("x-sovri-dead"));
        QVERIFY(spinUntil([&] { return owner.state() == QProcess::NotRunning; }));
    }

    // What is read ahead from a Qt program's clipboard is what QClipboard itself reads, format by
    // format and byte for byte, a target larger than one X request (sent in pieces) included, and
    // it comes back so.
    void aQtOwnersClipboardIsReadAheadAsQtReadsIt()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        QByteArray large(600 * 1024, Qt::Uninitialized);
        // The bytes repeat every 251 positions, beginning 0, 138, 25. As 251 is prime and no piece
        // size is likely to be a multiple of it, a piece that is lost, repeated or out of place
        // shifts the pattern and breaks the comparison.
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char((i * 7919) % 251);
        QCOMPARE(target.command("copy " + QByteArray("从 Qt 复制 🙂").toHex() + ' ' + large.toHex()), QByteArray("ok"));

        QtClipboardPasteboard viaQt;
        // No read ahead was made on this pasteboard, so the snapshot comes through QClipboard and
        // serves as the reference for the other path.
        const PasteboardSnapshot expected = PasteboardTransactions(viaQt).captureSnapshot();
        QCOMPARE(expected.items.size(), qsizetype(1));
        QVERIFY(expected.items.first().representations.contains(
            PasteboardSnapshot::Representation {QStringLiteral("application/x-sovri-test"), large}));

        // A second pasteboard keeps the two paths apart: its snapshot cannot come from anything
        // the first one has read.
        QtClipboardPasteboard pasteboard;
        PasteboardTransactions transactions(pasteboard);
        QVERIFY(settle(pasteboard.readAhead()).value);
        QCOMPARE(transactions.captureSnapshot(), expected);

        const PasteboardTransaction transaction = transactions.begin(QStringLiteral("dictated"), QStringLiteral("session"));
        QCOMPARE(transaction.snapshot, expected);
        QVERIFY(transactions.finish(transaction));
        // The target's read of 600 KB gives up after Qt's five seconds, which a loaded machine can
        // take: a second read tells a slow reader from a clipboard that was not put back.
        const QByteArray text = "text/plain=" + QByteArray("从 Qt 复制 🙂").toHex();
        const QByteArray binary = "application/x-sovri-test=" + large.toHex();
        QByteArray restored = target.command("clipboard");
        if (!restored.contains(text) || !restored.contains(binary)) {
            // Shown in hex, the large target alone takes over 1.2 million characters, so the
            // messages quote just the first 120.
            qWarning("First read of the restored clipboard: %s", restored.left(120).constData());
            restored = target.command("clipboard");
        }
        QVERIFY2(restored.contains(text), restored.left(120).constData());
        QVERIFY(restored.contains(binary));
    }

    void anotherCopyDuringThePauseIsKept()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        g_log.clear();
        const QByteArray theirs = QByteArray("copied meanwhile").toHex();
        // The copy is scheduled from the commit callback so that it falls into the pause between
        // the keys and the restore. The 100 ms have to stay shorter than that pause, or the user's
        // clipboard would be put back before the new copy is made.
        const auto result = deliver(QStringLiteral("dictated"), context, [&] {
            QTimer::singleShot(100ms, [&] { target.send("copy " + theirs + " 00"); });
        });
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        // The clipboard alone cannot show why it was left as it is. The message confirms that the
        // deliverer noticed the new owner and gave up its restore.
        QVERIFY2(g_log.contains(QStringLiteral("delivery-pasteboard restore-skipped ownership-lost")), qPrintable(g_log.join(u'\n')));
        QVERIFY(target.command("clipboard").contains("text/plain=" + theirs));
        QCOMPARE(target.value(), QStringLiteral("dictated"));
    }

    void secondDeliveryDuringThePauseIsRefused()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        // Empty until the timer has fired, which lets the check below tell a second delivery that
        // was refused from one that was never tried.
        std::optional<Settled<TextDeliveryReceipt>> second;
        const auto first = deliver(QStringLiteral("first"), context, [&] {
            // This delivery runs inside the wait of the first one and on the same deliverer. It
            // has to be refused at once: its text would otherwise replace a clipboard that the
            // first delivery still has to restore.
            QTimer::singleShot(100ms, [&] { second = deliver(QStringLiteral("second"), context); });
        });
        QVERIFY2(first.value, qPrintable(failureText(first.error)));
        QVERIFY(second);
        QCOMPARE(failureText(second->error), QStringLiteral("另一项文本写入仍在进行"));
        QCOMPARE(target.value(), QStringLiteral("first"));
    }

    void focusMovedBeforeTheKeystroke_data()
    {
        QTest::addColumn<QByteArray>("move");
        QTest::addColumn<QString>("failure");
        QTest::newRow("another field") << QByteArray("focus other") << QStringLiteral("当前输入框已变化，结果已保留在历史记录中");
        QTest::newRow("another window") << QByteArray("second") << QStringLiteral("当前输入框已变化，结果已保留在历史记录中");
        // An empty command stands for the case in which no command to the first target can move
        // the focus: a second process is started instead.
        QTest::newRow("another application") << QByteArray() << QStringLiteral("焦点已切换到其他应用，结果已保留在历史记录中");
    }
    void focusMovedBeforeTheKeystroke()
    {
        QFETCH(QByteArray, move);
        QFETCH(QString, failure);
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--text"), QStringLiteral("kept")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        // Declared outside the branch so that the other application keeps its window, and with it
        // the focus, until the delivery has been refused.
        std::unique_ptr<TargetWindow> other;
        if (move.isEmpty()) {
            other = std::make_unique<TargetWindow>(QStringList {QStringLiteral("--field"), QStringLiteral("line")});
            QVERIFY(other->ready());
            // The captured context itself is not needed. The call is made so that the new
            // application is the one captured before the delivery starts.
            captureIn(*other);
        } else {
            QCOMPARE(target.command(move), QByteArray("ok"));
            // The delivery compares the focus it reads with the captured one. Starting it before
            // the bus reports the new element could let it see the old field and paste.
            QVERIFY(spinUntil([&] {
                const auto now = settle(m_capture->captureCurrentContext()).value;
                return now && now->focusedElementFingerprint != context.focusedElementFingerprint;
            }));
        }
        const qsizetype keysBefore = InjectedKeyLedger::shared().recent().size();
        // With an empty ledger the index is -1, for which value() returns a default entry. The
        // same lookup after the delivery then returns that default again, so the comparison holds
        // in this case too.
        const auto lastBefore = InjectedKeyLedger::shared().recent().value(keysBefore - 1);
        bool committed = false;
        const auto result = deliver(QStringLiteral("dictated"), context, [&] { committed = true; });
        QCOMPARE(failureText(result.error), failure);
        QVERIFY(!committed);
        QCOMPARE(InjectedKeyLedger::shared().recent().value(keysBefore - 1), lastBefore);
        // Size and last entry are compared together: an added key changes the size, and a key that
        // displaced an older one at equal size would still change the last entry.
        QCOMPARE(InjectedKeyLedger::shared().recent().size(), keysBefore);
        QCOMPARE(target.value(), QStringLiteral("kept"));
    }

    // A click into another field of the window while the deliverer, its focus checked, sets up the
    // watch of the paste on the bus: the keys go nowhere.
    void focusMovedWhileThePasteIsWatched()
    {
        using Probe = AccessibilityTextDeliverer::Platform::PasteProbe;
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--text"), QStringLiteral("kept")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        AccessibilityTextDeliverer::Platform platform = AccessibilityTextDeliverer::Platform::live([] { return false; });
        bool moved = false;
        // The original probe and the focus reader are copied into the closure before the
        // assignment replaces the member, so the wrapper calls the live probe and not itself. The
        // target and the flag are taken by reference and stay alive for the whole delivery.
        platform.probe = [&target, &moved, read = platform.focusSnapshot, probe = platform.probe](
                             AccessibleElementIdentity element, std::optional<qint32> pid, bool value) -> QCoro::Task<Probe> {
            // The focus is moved at the first probe alone. Later calls, if any, go straight to the
            // live probe.
            if (!moved) {
                moved = true;
                target.send("focus other");
                // At most 250 rounds with 20 ms between them, about five seconds besides the
                // readings. The loop ends once the bus names a different element; a reading
                // without any element does not count as a move.
                for (int attempt = 0; attempt < 250; ++attempt) {
                    auto reading = read();
                    const DeliveryFocusSnapshot now = co_await reading;
                    if (now.element && *now.element != element)
                        break;
                    co_await QCoro::sleepFor(20ms);
                }
            }
            // The live probe still runs with the original arguments, so the deliverer carries on
            // as usual and has to notice the moved focus by itself.
            auto probing = probe(element, pid, value);
            const Probe result = co_await probing;
            co_return result;
        };
        AccessibilityTextDeliverer deliverer(std::move(platform));
        bool committed = false;
        const auto result = settle(deliverer.deliver(QStringLiteral("dictated"), context, false,
                                                     TextDeliveryTargetPolicy::requireCurrent, [&] { committed = true; }));
        // Without this check, a delivery refused before it reached the probe could pass the test
        // for the wrong reason.
        QVERIFY(moved);
        QCOMPARE(failureText(result.error), QStringLiteral("当前输入框已变化，结果已保留在历史记录中"));
        QVERIFY(!committed);
        QCOMPARE(target.value(), QStringLiteral("kept"));
        // The field that took the focus is checked as well, since keys sent after the move would
        // have landed there.
        QCOMPARE(target.value("other"), QString());
    }

    // The screen locks while a result is on its way (the session's screensaver says so, as in the
    // shortcut monitor's tests): with the probe the shortcuts use, the capture, the paste, the undo
    // and the edit observer all stop, and nothing reaches the field behind the locker.
    void lockedScreenStopsThePaste()
    {
        // The second connection names one that was never opened, so it is not connected. The lock
        // state in this test can then only come from the session bus, where the signal is
        // announced.
        LinuxSecureInputProbe probe([] { return false; }, QDBusConnection::sessionBus(),
                                    QDBusConnection(QStringLiteral("no system bus")));
        // One check is handed to all three services, so a single announcement stops them together.
        // It holds a reference to the probe, which is declared first and therefore outlives them.
        const std::function<bool()> secureInput = [&probe] { return probe.isSecure(); };
        AccessibilityContextService capture(secureInput);
        AccessibilityTextDeliverer deliverer(secureInput);
        AccessibilityDeliveredTextObserver observer(secureInput);
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        // Made while the screen is unlocked, this delivery supplies the receipt that the undo and
        // the observation below need.
        const auto first = settle(deliverer.deliver(QStringLiteral("first"), captureFocusIn(capture, target), false,
                                                    TextDeliveryTargetPolicy::requireCurrent, [] {}));
        QVERIFY2(first.value, qPrintable(failureText(first.error)));
        // The minute is far longer than the test should take. If the observation could run out by
        // itself, its end would not show that the lock had stopped it.
        auto observed = settle(observer.observe(QStringLiteral("first"), *first.value, 60s));
        QVERIFY2(observed.value, qPrintable(failureText(observed.error)));
        // Captured again after the first delivery, so the context matches the field as it stands
        // and the refusal below cannot be put down to outdated content.
        const CapturedContext context = captureFocusIn(capture, target);
        QCOMPARE(context.focusedText, QStringLiteral("first"));

        // Set up before the lock is announced, so that a failing check cannot leave the session
        // locked for the tests that follow.
        auto unlock = qScopeGuard([] { announceScreenSaver(false); });
        QVERIFY(announceScreenSaver(true));
        QTRY_VERIFY_WITH_TIMEOUT(probe.screenLocked(), 5000);
        const CapturedContext locked = settle(capture.captureCurrentContext()).value.value_or(CapturedContext {});
        // The application is still named while the screen is locked. It is the field that is
        // reported as secure and its text that is withheld.
        QCOMPARE(locked.processIdentifier, target.pid());
        QVERIFY(locked.isSecureField);
        QVERIFY(!locked.focusedText && !locked.selectedText);
        const qsizetype keysBefore = InjectedKeyLedger::shared().recent().size();
        bool committed = false;
        const auto second = settle(deliverer.deliver(QStringLiteral(" second"), context, false,
                                                     TextDeliveryTargetPolicy::requireCurrent, [&] { committed = true; }));
        QCOMPARE(failureText(second.error), QStringLiteral("secureField"));
        QVERIFY(!committed);
        const auto undone = settle(deliverer.undo(*first.value));
        QVERIFY(undone.error);
        // One count covers both attempts, the paste and the undo: neither may have sent a key.
        QCOMPARE(InjectedKeyLedger::shared().recent().size(), keysBefore);
        QCOMPARE(target.value(), QStringLiteral("first"));
        // An edit made behind the locker is not reported: the observation ends.
        QCOMPARE(target.command("set first edited"), QByteArray("ok"));
        // The result has two layers. The outer value says that next() finished without an error,
        // and the empty inner one says that the stream has ended without reporting an edit.
        const auto edit = settle(observed.value->next());
        QVERIFY(edit.value && !edit.value->has_value());
    }

    // The applications are asked for their text events only while a paste waits for its
    // confirmation: each change of every field on the desktop would otherwise come over the bus.
    void textEventsAreAskedForOnlyDuringAPaste()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        // This baseline must hold before the paste. If the events were already being asked for,
        // the check made at the keys would pass whatever the delivery does.
        QVERIFY(!textEventsRequested());
        bool requestedAtTheKeys = false;
        // Asked from within the commit callback, because the request is withdrawn again after the
        // delivery and could not be seen from outside.
        const auto result = deliver(QStringLiteral("dictated"), context, [&] { requestedAtTheKeys = textEventsRequested(); });
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QVERIFY(requestedAtTheKeys);
        QTRY_VERIFY_WITH_TIMEOUT(!textEventsRequested(), 5000);
    }

    void heldShiftIsReleasedAroundThePaste()
    {
        // The user still holds Shift (key 50 on the server's evdev keymap) as the paste goes out:
        // Ctrl+Shift+V would paste nothing in a line edit.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(connection));
        auto shiftDown = [&] {
            xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
            // The reply holds one bit for each key. Key 50 is in byte 50 / 8 = 6 at bit 50 % 8 =
            // 2, so the mask is 4. Without a reply the key counts as released.
            const bool down = keys && (keys->keys[50 / 8] & (1 << (50 % 8)));
            std::free(keys);
            return down;
        };
        auto fake = [&](bool press) {
            xcb_test_fake_input(connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, 50, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            // The fake input request has no reply and may wait in the output buffer. Asking for
            // the input focus and waiting for the answer sends it off and makes sure that the
            // server has handled it before the test goes on.
            std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        };
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        fake(true);
        QVERIFY(shiftDown());
        const auto result = deliver(QStringLiteral("plain paste"), context);
        // The state is read before the test lets go of the key. The release and the disconnect
        // come ahead of the result checks because a failing check returns at once and would leave
        // Shift held for the tests that follow.
        const bool stillDown = shiftDown();
        fake(false);
        xcb_disconnect(connection);
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QCOMPARE(target.value(), QStringLiteral("plain paste"));
        // The deliverer has to press Shift again after the paste: the user has not let go of it,
        // and later typing would otherwise come out in lower case.
        QVERIFY(stillDown);
    }

    void frenchLayoutStillPastesAndUndoes()
    {
        const QStringList environment = HeadlessDesktop::current()->environment();
        QCOMPARE(ChildProcess::run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("fr")}, 5s, nullptr, environment), 0);
        // The layout belongs to the whole display, so it is set back on every way out, a failed
        // check included.
        auto restoreLayout = qScopeGuard([&] {
            ChildProcess::run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")}, 5s, nullptr, environment);
        });
        // Looked up while the French layout is active. The position that gives Z on a US keyboard
        // gives W here, so a fixed key code would turn the undo into Ctrl+W.
        XTestKeystrokePoster poster;
        // On AZERTY the Z is where a US keyboard has its W.
        QCOMPARE(poster.keyCode(QLatin1Char('z')), std::optional<quint8>(25));
        QCOMPARE(poster.keyCode(QLatin1Char('V')), std::optional<quint8>(55));
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line"), QStringLiteral("--text"), QStringLiteral("Salut ")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("caret 6"), QByteArray("ok"));
        const CapturedContext context = captureIn(target);
        const auto result = deliver(QStringLiteral("à tous"), context);
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        QCOMPARE(target.value(), QStringLiteral("Salut à tous"));
        // Undo from the receipt: Ctrl+Z in the layout's own Z.
        const auto undone = settle(m_deliverer->undo(*result.value));
        QVERIFY2(undone.value, qPrintable(failureText(undone.error)));
        // The undo can be reported before the application has handled the keystroke, so the
        // field's value is polled. The text from before the delivery has to be left, with its
        // trailing space.
        QVERIFY(spinUntil([&] { return target.value() == QStringLiteral("Salut "); }));
    }

    void correctionReplacesTheDeliveredText()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        QCOMPARE(target.command("copy " + QByteArray("user's").toHex() + " 00"), QByteArray("ok"));
        const CapturedContext context = captureIn(target);
        const auto delivered = deliver(QStringLiteral("see you Monday"), context);
        QVERIFY2(delivered.value, qPrintable(failureText(delivered.error)));
        // The correction takes the receipt of the delivery and returns a new one. The earlier text
        // has to be replaced as a whole: text added behind it would fail the comparison below.
        const auto corrected = settle(m_deliverer->correct(QStringLiteral("see you Tuesday"), *delivered.value));
        QVERIFY2(corrected.value, qPrintable(failureText(corrected.error)));
        QCOMPARE(target.value(), QStringLiteral("see you Tuesday"));
        QVERIFY(corrected.value->canUndo());
        // The new receipt has to describe the field after the correction. A fingerprint carried
        // over from the first receipt would describe text that is no longer there.
        QVERIFY(corrected.value->focusedValueFingerprint != delivered.value->focusedValueFingerprint);
        // The correction also has to leave the user's clipboard as it was, not the first dictated
        // text or the corrected one.
        QVERIFY(target.command("clipboard").contains("text/plain=" + QByteArray("user's").toHex()));
    }

    void undoIsRefusedOnceTheFieldChanged()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("quick")});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        const auto result = deliver(QStringLiteral("hello"), context);
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        // The change is made in the target itself, as if the user had typed on after the delivery.
        // An undo sent now could take back the user's own words.
        QCOMPARE(target.command("set hello there"), QByteArray("ok"));
        const auto undone = settle(m_deliverer->undo(*result.value));
        QCOMPARE(failureText(undone.error), QStringLiteral("输入内容已经变化，回执操作已停用"));
        QCOMPARE(target.value(), QStringLiteral("hello there"));
    }

    void correctionIsObservedOnce_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line edit") << QStringLiteral("line");
        QTest::newRow("Qt Quick text field") << QStringLiteral("quick");
    }
    void correctionIsObservedOnce()
    {
        QFETCH(QString, field);
        TargetWindow target({QStringLiteral("--field"), field});
        QVERIFY(target.ready());
        const CapturedContext context = captureIn(target);
        const QString text = QStringLiteral("We meet on Monday");
        const auto delivered = deliver(text, context);
        QVERIFY2(delivered.value, qPrintable(failureText(delivered.error)));
        auto observed = settle(m_observer->observe(text, *delivered.value, 10s));
        QVERIFY2(observed.value, qPrintable(failureText(observed.error)));
        QCOMPARE(target.command("set We meet on Tuesday"), QByteArray("ok"));
        QElapsedTimer timer;
        timer.start();
        const auto edit = settle(observed.value->next());
        QVERIFY(edit.value && edit.value->has_value());
        const DeliveredTextEdit& got = **edit.value;
        // "Monday" and "Tuesday" share the ending "day" and nothing at the start, so the changed
        // spans are "Mon" and "Tues". The shared letters go to the context behind them, and "We
        // meet on " is the context in front.
        QCOMPARE(got.originalSpan, QStringLiteral("Mon"));
        QCOMPARE(got.correctedSpan, QStringLiteral("Tues"));
        QCOMPARE(got.contextBefore, QStringLiteral("We meet on "));
        QCOMPARE(got.contextAfter, QStringLiteral("day"));
        QCOMPARE(got.bundleIdentifier, QStringLiteral("app.sovri.testtarget"));
        qInfo("edit reported %lld ms after the change", static_cast<long long>(timer.elapsed()));
        // Only one: the stream ends when the observation is stopped.
        settle(m_observer->stopObserving());
        // A further next() has to return an empty value without an error. This shows that the
        // correction was reported once and that stopping ends the stream.
        const auto end = settle(observed.value->next());
        QVERIFY(end.value && !end.value->has_value());
    }

    void ownWindowIsReadWithoutTheBus()
    {
        QLineEdit edit(QStringLiteral("our own text"));
        edit.setWindowTitle(QStringLiteral("Own Window"));
        edit.show();
        edit.activateWindow();
        edit.setFocus();
        CapturedContext context;
        // The window gets its focus from the window manager some time after show(), so the capture
        // is repeated until it names this process and has a focused element.
        QVERIFY(spinUntil([&] {
            context = settle(m_capture->captureCurrentContext()).value.value_or(CapturedContext {});
            return context.processIdentifier == qint32(QCoreApplication::applicationPid()) && context.focusedElementAvailable;
        }));
        QCOMPARE(context.focusedText, QStringLiteral("our own text"));
        QCOMPARE(context.windowTitle, QStringLiteral("Own Window"));
        // The text has 12 units and the caret stands behind the last one, so the range is empty
        // and starts at 12.
        QCOMPARE(context.selectedRange, UTF16TextRange(12, 0));
    }

    void recoveryCopyLeavesPlainText()
    {
        TargetWindow target({QStringLiteral("--field"), QStringLiteral("line")});
        QVERIFY(target.ready());
        PasteboardRecoveryTextCopier copier;
        QVERIFY(settle(copier.copyForRecovery(QStringLiteral("first"))).value);
        // The second copy has to replace the first. Unlike a delivery, a recovery copy puts
        // nothing back afterwards, so this text is what remains.
        QVERIFY(settle(copier.copyForRecovery(QStringLiteral("kept for you"))).value);
        const QByteArray clipboard = target.command("clipboard");
        QVERIFY2(clipboard.contains("text/plain=" + QByteArray("kept for you").toHex()), clipboard.constData());
        // The text is meant to stay on the clipboard as an ordinary copy, so it must not carry the
        // marks of temporary content.
        QVERIFY(!clipboard.contains("TransientType") && !clipboard.contains("paste-session"));
    }
};

SOVRI_DESKTOP_TEST_MAIN(TextDeliveryTest,
                        sovri::HeadlessDesktop::Options{.x11 = true, .windowManager = true, .dbus = true, .atspi = true})
#include "tst_textdelivery.moc"
