// Text delivery into native Wayland windows under sway run headless: the capture names the focused
// native window, the deliverer pastes through the side channel's clipboard and keyboard, and the
// user's clipboard comes back. This process stays an X client (of the session's own X server), as
// the program stays an XWayland client; the targets are Qt programs on sway's Wayland socket.

#include "HeadlessDesktop.h"
#include "tests/wayland/LiveNativeDelivery.h"
#include "tests/wayland/SwayTargets.h"

#include "core/model/SovriError.h"
#include "linux/SovriLinux.h"
#include "linux/clipboard/PasteboardRecoveryTextCopier.h"
#include "linux/delivery/AccessibilityDeliveredTextObserver.h"
#include "linux/wayland/WaylandDelivery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace sovri;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using sovri::HeadlessSway;

using sidechannel::wlPaste;
QString failureText(const std::exception_ptr& error) { return deliveryFailureText(error); }

}  // namespace

// One sway, one virtual keyboard and one set of live services serve every case. Each case opens
// its own target windows and holds them in locals, so they are gone before the next case captures
// the focus.
class SwayDeliveryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<HeadlessSway> m_sway;
    std::unique_ptr<SwayVirtualInput> m_input;
    LiveNativeDelivery m_live;
    // Held here rather than in a local, because the window has to outlive the helper that opens
    // it. It stays null when the target made the copy itself.
    std::unique_ptr<TargetWindow> m_copier;

    // Gives null when the window does not start, so callers check the pointer before using it.
    std::unique_ptr<TargetWindow> startTarget(const QString& field, TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
    {
        return startSwayTarget(*m_sway, {u"--field"_s, field}, toolkit);
    }
    // The user's copy, made in a Qt window (the GTK target copies nothing), before `toolkit`'s
    // target with `field` takes the focus.
    std::unique_ptr<TargetWindow> startTargetAfterCopy(const QString& field, TargetWindow::Toolkit toolkit,
                                                       const QByteArray& plain, const QByteArray& rich)
    {
        if (toolkit == TargetWindow::Toolkit::qt) {
            auto target = startTarget(field);
            // A target whose copy failed is destroyed here and null returned, so the caller's one
            // check covers both the start and the copy.
            return target && userCopies(*target, plain, rich) ? std::move(target) : nullptr;
        }
        // The copier serves the clipboard for as long as the case runs.
        m_copier = startTarget(u"line"_s);
        if (!m_copier || !userCopies(*m_copier, plain, rich))
            return nullptr;
        // Started last, after the copy is done: the copier needs the focus for the copy, and the
        // target must have it when the capture is taken.
        return startTarget(field, toolkit);
    }
    bool userCopies(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
    {
        return userCopiesInSwayTarget(*m_sway, *m_input, target, plain, rich);
    }
    CapturedContext captureIn(const TargetWindow& target) { return captureFocusIn(*m_live.capture, target); }
    Settled<TextDeliveryReceipt> deliver(const QString& text, const CapturedContext& context)
    {
        return m_live.deliver(text, context);
    }

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        // Both desktop entries are in place before sway and the live services start, since the
        // captures are expected to name the targets by them.
        QVERIFY(installTargetDesktopEntry(HeadlessDesktop::current()->folder() + u"/data"_s));
        QVERIFY(installGtkTargetDesktopEntry(HeadlessDesktop::current()->folder() + u"/data"_s));
        // The starters return an empty string on success and the reason otherwise. QFAIL leaves
        // the function, so the live services are not started without a running sway.
        if (const QString failure = startSwayWithKeyboard(m_sway, m_input); !failure.isEmpty())
            QFAIL(qPrintable(failure));
        if (const QString failure = m_live.start(DesktopShortcutKind::sway); !failure.isEmpty())
            QFAIL(qPrintable(failure));
    }
    void cleanup()
    {
        // Runs after each data row, failed ones too, so a copier window from one row cannot take
        // the focus or own the clipboard in the next.
        m_copier.reset();
    }
    void cleanupTestCase()
    {
        // The reverse of the start order: the live services stop while sway is still there, and
        // the keyboard goes before the compositor it types into.
        m_live.stop();
        m_input.reset();
        m_sway.reset();
    }

    void frontmostNativeWindowIsNamedByItsDesktopFile_data()
    {
        addNamedTargetRows("Qt", "GTK");
    }
    void frontmostNativeWindowIsNamedByItsDesktopFile()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        QFETCH(QString, name);
        auto target = startTarget(u"line"_s, toolkit);
        QVERIFY(target);
        verifyNativeWindowNamed(*target, captureIn(*target), id, name);
    }

    void deliveryReachesTheNativeFieldAndTheClipboardComesBack_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        QTest::newRow("line edit") << u"line"_s << TargetWindow::Toolkit::qt;
        QTest::newRow("Qt Quick text field") << u"quick"_s << TargetWindow::Toolkit::qt;
        QTest::newRow("GTK entry") << u"line"_s << TargetWindow::Toolkit::gtk;
    }
    void deliveryReachesTheNativeFieldAndTheClipboardComesBack()
    {
        QFETCH(QString, field);
        QFETCH(TargetWindow::Toolkit, toolkit);
        // The length is given because the data begins with a zero byte, and a plain C string would
        // end there as empty. Four raw bytes and the seven of " binary" make 11. The bytes are not
        // valid UTF-8 either, so a restore that went through text would change them.
        const QByteArray rich("\x00\x01\xfe\xff binary", 11);
        auto target = startTargetAfterCopy(field, toolkit, "seeded text", rich);
        QVERIFY(target);
        // Taken once the target has the focus and before the delivery, which is aimed at this
        // context.
        const CapturedContext context = captureIn(*target);
        QVERIFY(context.focusedElementAvailable);
        const auto result = deliver(u"会议 moved 🙂"_s, context);
        QVERIFY2(result.value, qPrintable(failureText(result.error)));
        // Compared once, without polling: the text must already be in the field when the delivery
        // settles. The emoji lies outside the BMP and takes two UTF-16 units, so a split pair
        // would show here.
        QCOMPARE(target->value(), u"会议 moved 🙂"_s);
        // The user's clipboard, both types byte for byte, as native clients read it.
        sidechannel::verifyUserClipboard("seeded text", rich);
        QVERIFY(result.value->canUndo());
    }

    void passwordFieldGetsNothing_data() { toolkitRows(); }
    void passwordFieldGetsNothing()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        // A single zero byte with its length given, which tells a restored rich type from one that
        // came back empty.
        auto target = startTargetAfterCopy(u"password"_s, toolkit, "kept", QByteArray("\0", 1));
        QVERIFY(target);
        m_live.verifySecureFieldGetsNothing(*target, "kept", QByteArray("\0", 1));
    }

    // A GTK 3 entry has no undo: Ctrl+Z changes nothing there, so the correction is refused
    // rather than pasted after the text, and so is the undo.
    void undoAndCorrectionReachTheNativeField_data()
    {
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        // Empty where correction and undo must work; otherwise the exact message both must fail
        // with.
        QTest::addColumn<QString>("failure");
        QTest::newRow("Qt") << TargetWindow::Toolkit::qt << QString();
        QTest::newRow("GTK") << TargetWindow::Toolkit::gtk << u"该输入框不支持撤销，文字未改动"_s;
    }
    void undoAndCorrectionReachTheNativeField()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, failure);
        auto target = startTarget(u"line"_s, toolkit);
        QVERIFY(target);
        const CapturedContext context = captureIn(*target);
        const auto delivered = deliver(u"see you Monday"_s, context);
        QVERIFY2(delivered.value, qPrintable(failureText(delivered.error)));
        QCOMPARE(target->value(), u"see you Monday"_s);
        // Both refusals are tried on the same receipt, and the field is read after them: a refused
        // correction that had still pasted would leave extra text behind.
        if (!failure.isEmpty()) {
            QCOMPARE(failureText(settle(m_live.deliverer->correct(u"see you Tuesday"_s, *delivered.value)).error), failure);
            QCOMPARE(failureText(settle(m_live.deliverer->undo(*delivered.value)).error), failure);
            QCOMPARE(target->value(), u"see you Monday"_s);
            return;
        }
        const auto corrected = settle(m_live.deliverer->correct(u"see you Tuesday"_s, *delivered.value));
        QVERIFY2(corrected.value, qPrintable(failureText(corrected.error)));
        QCOMPARE(target->value(), u"see you Tuesday"_s);
        // The undo takes the receipt the correction returned, not the first one. It leaves the
        // field empty rather than going back to "see you Monday", so correction and delivery are
        // undone together.
        const auto undone = settle(m_live.deliverer->undo(*corrected.value));
        QVERIFY2(!undone.error, qPrintable(failureText(undone.error)));
        // Polled, as the field may empty a little after the undo settles.
        QTRY_COMPARE(target->value(), QString());
    }

    // The user's correction of the delivered text in a native field is seen once, as on X11.
    void correctionInTheNativeFieldIsObserved_data() { addNamedTargetRows("Qt", "GTK"); }
    void correctionInTheNativeFieldIsObserved()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        auto target = startTarget(u"line"_s, toolkit);
        QVERIFY(target);
        const QString text = u"We meet on Monday"_s;
        const auto delivered = deliver(text, captureIn(*target));
        QVERIFY2(delivered.value, qPrintable(failureText(delivered.error)));
        AccessibilityDeliveredTextObserver observer([] { return false; });
        // The observation must have begun before the field is edited below, so that the original
        // text is its starting point.
        auto observed = settle(observer.observe(text, *delivered.value, 10s));
        QVERIFY2(observed.value, qPrintable(failureText(observed.error)));
        QCOMPARE(target->command("set We meet on Tuesday"), QByteArray("ok"));
        const auto edit = settle(observed.value->next());
        // Two layers: the outer value says the call settled without an error, the inner one that
        // there was an edit and not the end of the stream.
        QVERIFY(edit.value && edit.value->has_value());
        // Only the differing middle is reported. "We meet on Monday" and "We meet on Tuesday"
        // share "We meet on " in front and "day" behind, which leaves "Mon" and "Tues".
        QCOMPARE((*edit.value)->originalSpan, u"Mon"_s);
        QCOMPARE((*edit.value)->correctedSpan, u"Tues"_s);
        QCOMPARE((*edit.value)->bundleIdentifier, id);
        settle(observer.stopObserving());
        const auto end = settle(observed.value->next());
        // After the stop the stream ends with an empty inner value; a second report of the same
        // edit would fail here.
        QVERIFY(end.value && !end.value->has_value());
    }

    // The current-focus route brings the captured native window back first (sway's focus).
    void capturedWindowIsBroughtBack()
    {
        auto first = startTarget(u"line"_s);
        QVERIFY(first);
        // Captured before the second window opens and takes the focus, so the context still points
        // to the first. Both windows have the same kind of field, and only the process tells them
        // apart.
        const CapturedContext context = captureIn(*first);
        auto second = startTarget(u"line"_s);
        QVERIFY(second);
        m_live.verifyCapturedWindowIsBroughtBack(*first, context, *second);
    }

    void recoveryCopyReachesNativeWindows()
    {
        auto target = startTarget(u"line"_s);
        QVERIFY(target);
        const auto copied = settle(m_live.wayland.recovery->copyForRecovery(u"recovered 文字"_s));
        QVERIFY(!copied.error);
        // With -n wl-paste adds no newline of its own, so the bytes can be compared exactly.
        QCOMPARE(wlPaste({u"-n"_s, u"-t"_s, u"text/plain;charset=utf-8"_s}), u"recovered 文字"_s.toUtf8());
        // The same text as a focused Qt client reads it. The target answers in hex, and other
        // types may stand beside this one in its reply.
        QVERIFY(target->command("clipboard").contains("text/plain=" + u"recovered 文字"_s.toUtf8().toHex()));
    }
};

// AT-SPI runs over D-Bus, so both are asked for. Sway is not among these options; initTestCase
// starts it inside this desktop.
SOVRI_DESKTOP_TEST_MAIN(SwayDeliveryTest, sovri::HeadlessDesktop::Options{.x11 = true, .dbus = true, .atspi = true})

#include "tst_swaydelivery.moc"
