// Text delivery into native Wayland windows under gnome-shell run headless. This process is an X
// client of the shell's own XWayland, as the program is one, so its clipboard is the X11 one
// mutter hands to native windows; the capture names the native window from the accessibility
// focus, and Ctrl+V comes from the desktop portal's remote keyboard once its dialog is answered
// (by keys through mutter, as a user would). The targets are a Qt program and a GTK one on the
// shell's Wayland socket.

#include "HeadlessGnomeShell.h"
#include "tests/wayland/GnomeTargets.h"
#include "tests/wayland/LiveNativeDelivery.h"

#include "linux/clipboard/PasteboardRecoveryTextCopier.h"

#include <QGuiApplication>
#include <QTest>

#include <memory>
#include <optional>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

HeadlessGnomeShell* g_shell = nullptr;
bool g_started = false;

// A loaded machine's shell shows the dialog slowly.
constexpr std::chrono::seconds dialogDeadline(60);

const QString explained = u"GNOME 会弹出“远程桌面”对话框，询问是否允许 Sovri 输入文字。选择“共享”后，Sovri 才能把结果粘贴到原生窗口；每次启动 Sovri 后会询问一次。"_s;
const QString delivered = u"会议 moved 🙂"_s;
const QString refused = u"GNOME 没有允许 Sovri 输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。下次启动 Sovri 时会再次询问。"_s;
const QByteArray seeded("seeded text");
const QByteArray rich("\x00\x01\xfe\xff binary", 11);

// A task that runs on while the test watches the focus (and answers a dialog).
template <typename T>
using Outcome = std::shared_ptr<std::optional<SettledOf<T>>>;

template <typename T>
QCoro::Task<> settleInto(QCoro::Task<T> task, Outcome<T> outcome)
{
    *outcome = co_await settledOf(std::move(task));
}

}  // namespace

class GnomeDeliveryTest : public QObject {
    Q_OBJECT

private:
    LiveNativeDelivery m_live;
    QStringList m_notices;
    // m_live's portal keyboard is the one the shared cases share, and it was shared.
    bool m_sharing = false;
    bool m_shared = false;
    // The Qt window of the user's copy while a GTK target has the focus.
    std::unique_ptr<TargetWindow> m_copier;

    // A delivery with a portal keyboard of its own (never asked yet), or the shared one; the
    // reason when the desktop's route cannot be had.
    QString useDelivery(bool shared)
    {
        if (shared && m_sharing)
            return {};
        m_live.stop();
        m_sharing = shared;
        m_shared = false;
        return m_live.start(DesktopShortcutKind::gnome, [this](const QString& notice) { m_notices << notice; });
    }

    std::unique_ptr<TargetWindow> startTarget(const QString& field, TargetWindow::Toolkit toolkit = TargetWindow::Toolkit::qt)
    {
        return startGnomeTarget(*g_shell, {u"--field"_s, field}, toolkit);
    }
    // The user copies in a Qt window (the GTK target copies nothing): the target itself, or for a
    // GTK target the copier, which serves the clipboard for as long as the case runs.
    std::unique_ptr<TargetWindow> startTargetAfterCopy(const QString& field, TargetWindow::Toolkit toolkit)
    {
        if (toolkit == TargetWindow::Toolkit::qt) {
            auto target = startTarget(field);
            return target && userCopies(*target) ? std::move(target) : nullptr;
        }
        m_copier = startTarget(u"line"_s);
        if (!m_copier || !userCopies(*m_copier))
            return nullptr;
        return startTarget(field, toolkit);
    }
    // A line edit of `toolkit` after the user's copy, focused and captured, on a delivery with a
    // keyboard of its own or the shared one; the reason when it cannot be had.
    QString startCapturedTarget(bool sharedKeyboard, TargetWindow::Toolkit toolkit, std::unique_ptr<TargetWindow>* target,
                                CapturedContext* context)
    {
        if (const QString failure = useDelivery(sharedKeyboard); !failure.isEmpty())
            return failure;
        *target = startTargetAfterCopy(u"line"_s, toolkit);
        if (!*target)
            return u"the target did not start, or the user's copy did not reach the clipboard"_s;
        *context = captureFocusIn(*m_live.capture, **target);
        return {};
    }
    // The user copies in the native target; this process sees it on X11's clipboard.
    static bool userCopies(TargetWindow& target)
    {
        return userCopiesInGnomeTarget(target, seeded, rich);
    }
    // The user's clipboard as native windows read it: through the copier of a GTK target.
    void verifyUserClipboard(std::unique_ptr<TargetWindow>& target)
    {
        verifyGnomeUserClipboard(*g_shell, target, m_copier.get(), seeded, rich);
    }

    // Runs `task` while watching `target`: a dialog that takes its focus is answered (shared or
    // declined, as `share` says) when `expectDialog`, else it is a failure (and declined). False
    // with `error` when the dialog did not go as expected or the task never ended.
    template <typename T>
    bool runWatchingDialog(QCoro::Task<T> task, TargetWindow& target, bool expectDialog, bool share,
                           std::optional<SettledOf<T>>* result, QString* error)
    {
        const Outcome<T> outcome = std::make_shared<typename Outcome<T>::element_type>();
        QCoro::Task<> running = settleInto(std::move(task), outcome);
        const PortalDialogWatch watch = watchPortalDialog(
            *g_shell, target, [&] { return outcome->has_value(); }, share && expectDialog, dialogDeadline);
        bool asExpected = watch.dialog == expectDialog;
        if (watch.dialog && !expectDialog)
            *error = u"a dialog took the focus: the portal's keyboard was asked for"_s;
        else if (!watch.dialog && expectDialog)
            *error = outcome->has_value() ? u"the task ended before any dialog: "_s + deliveryFailureText((*outcome)->error)
                                          : u"no dialog took the focus"_s + g_shell->logs();
        if (watch.dialog && asExpected && !watch.answered) {
            *error = watch.answerError;
            asExpected = false;
        }
        // The task may go before one that never ends: its frame then goes at its end.
        if (!spinUntil([&] { return outcome->has_value(); }, int(std::chrono::milliseconds(dialogDeadline).count()))) {
            *error = u"the task never ended"_s;
            return false;
        }
        *result = **outcome;
        return asExpected;
    }
    // Delivers into the target through the shared keyboard, answering its dialog the first time.
    Settled<TextDeliveryReceipt> deliverShared(TargetWindow& target, const QString& text, const CapturedContext& context,
                                               QString* error)
    {
        std::optional<Settled<TextDeliveryReceipt>> result;
        const bool asked = !m_shared;
        if (runWatchingDialog(
                m_live.deliverer->deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent, [] {}), target,
                asked, true, &result, error))
            m_shared = true;
        return result.value_or(Settled<TextDeliveryReceipt>{});
    }

private slots:
    void initTestCase()
    {
        if (!g_started)
            QFAIL(qPrintable(g_shell->failure()));
        QString error;
        QVERIFY2(g_shell->startPortal(&error), qPrintable(error));
        // A seat without a keyboard gives no window the keyboard focus, and mutter takes the
        // selection of the window with it only: the harness's remote keyboard is the seat's.
        QVERIFY2(g_shell->chord({HeadlessGnomeShell::shiftL}, &error), qPrintable(error));
        QVERIFY(installTargetDesktopEntry(g_shell->folder() + u"/data"_s, true));
        QVERIFY(installGtkTargetDesktopEntry(g_shell->folder() + u"/data"_s));
    }
    void init()
    {
        m_notices.clear();
    }
    void cleanup()
    {
        m_copier.reset();
    }
    void cleanupTestCase()
    {
        m_live.stop();
    }

    void passwordFieldGetsNothing_data()
    {
        QTest::addColumn<TargetWindow::Toolkit>("toolkit");
        QTest::addColumn<bool>("captureSaysSecure");  // false: only the focus read at the delivery does
        QTest::newRow("Qt password field") << TargetWindow::Toolkit::qt << true;
        QTest::newRow("GTK password entry") << TargetWindow::Toolkit::gtk << true;
        QTest::newRow("Qt, the focus alone says") << TargetWindow::Toolkit::qt << false;
        QTest::newRow("GTK, the focus alone says") << TargetWindow::Toolkit::gtk << false;
    }
    // A password field (AT-SPI role "password text") is refused before the portal's keyboard is
    // asked for: no dialog, no notice, no portal session, the field empty and the clipboard the
    // user's.
    void passwordFieldGetsNothing()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(bool, captureSaysSecure);
        const QString failure = useDelivery(false);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        auto target = startTargetAfterCopy(u"password"_s, toolkit);
        QVERIFY(target);
        CapturedContext context = captureSecureFocusIn(*m_live.capture, *target);
        QCOMPARE(context.processIdentifier, target->pid());
        QVERIFY(context.isSecureField);
        context.isSecureField = captureSaysSecure;
        std::optional<Settled<TextDeliveryReceipt>> result;
        QString error;
        QVERIFY2(runWatchingDialog(
                     m_live.deliverer->deliver(u"secret words"_s, context, false, TextDeliveryTargetPolicy::requireCurrent, [] {}),
                     *target, false, false, &result, &error),
                 qPrintable(error));
        QCOMPARE(deliveryFailureText(result->error), u"secureField"_s);
        QCOMPARE(m_notices, QStringList());
        const QStringList sessions = g_shell->remoteSessions(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sessions, QStringList());
        QCOMPARE(target->value(), QString());
        verifyUserClipboard(target);
    }

    // A declined dialog, with a keyboard of its own: a session once declined stays so for the
    // keyboard's life. Nothing reaches the field, the user's clipboard is untouched, and the
    // recovery copy is where the native window pastes from.
    void declinedDialogLeavesTheText()
    {
        std::unique_ptr<TargetWindow> target;
        CapturedContext context;
        const QString failure = startCapturedTarget(false, TargetWindow::Toolkit::qt, &target, &context);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        verifyNativeWindowNamed(*target, context, u"app.sovri.testtarget"_s, u"Sovri Target"_s);
        if (QTest::currentTestFailed())
            return;
        std::optional<Settled<TextDeliveryReceipt>> result;
        QString error;
        QVERIFY2(runWatchingDialog(
                     m_live.deliverer->deliver(delivered, context, false, TextDeliveryTargetPolicy::requireCurrent, [] {}),
                     *target, true, false, &result, &error),
                 qPrintable(error));
        QCOMPARE(deliveryFailureText(result->error), u"桌面没有允许 Sovri 输入文字"_s);
        QVERIFY(!result->value);
        QCOMPARE(target->value(), QString());
        QCOMPARE(m_notices, (QStringList{explained, refused}));
        verifyUserClipboard(target);
        if (QTest::currentTestFailed())
            return;
        // What the session does with a failed delivery: the text where the native window pastes from.
        PasteboardRecoveryTextCopier recovery;
        const auto copied = settle(recovery.copyForRecovery(delivered));
        QVERIFY(!copied.error);
        QTRY_COMPARE(nativeClipboard(*target).value(u"text/plain;charset=utf-8"_s), delivered.toUtf8());
        QCOMPARE(target->value(), QString());
    }

    void sharedDialogDelivers_data()
    {
        addNamedTargetRows("Qt line edit", "GTK entry");
    }
    // The native window named by its desktop file from the accessibility focus (GNOME names it by
    // its process: the GTK target's is the script its interpreter runs); the text in its field once
    // the dialog is shared, the first time only; the user's clipboard, both types, put back as
    // native windows read it.
    void sharedDialogDelivers()
    {
        QFETCH(TargetWindow::Toolkit, toolkit);
        QFETCH(QString, id);
        QFETCH(QString, name);
        std::unique_ptr<TargetWindow> target;
        CapturedContext context;
        const QString failure = startCapturedTarget(true, toolkit, &target, &context);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const bool asked = !m_shared;
        verifyNativeWindowNamed(*target, context, id, name);
        if (QTest::currentTestFailed())
            return;
        QString error;
        const auto result = deliverShared(*target, delivered, context, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(result.value, qPrintable(deliveryFailureText(result.error)));
        QVERIFY(result.value->canUndo());
        QCOMPARE(target->value(), delivered);
        QCOMPARE(m_notices, asked ? QStringList{explained} : QStringList());
        verifyUserClipboard(target);
    }

    // The receipt's Ctrl+Z, and the correction's Ctrl+Z then Ctrl+V, through the same portal
    // keyboard, with no dialog once it was shared; the user's clipboard back after. The field is
    // the Qt one: a GTK 3 entry has no undo (the toolkit's limit, not the desktop's), which the
    // deliverer sees and refuses the correction for (tested under sway).
    void undoAndCorrectionReachTheNativeField()
    {
        std::unique_ptr<TargetWindow> target;
        CapturedContext context;
        const QString failure = startCapturedTarget(true, TargetWindow::Toolkit::qt, &target, &context);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QString error;
        const auto first = deliverShared(*target, u"see you Monday"_s, context, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(first.value, qPrintable(deliveryFailureText(first.error)));
        QCOMPARE(target->value(), u"see you Monday"_s);
        std::optional<Settled<TextDeliveryReceipt>> corrected;
        QVERIFY2(runWatchingDialog(m_live.deliverer->correct(u"see you Tuesday"_s, *first.value), *target, false, false,
                                   &corrected, &error),
                 qPrintable(error));
        QVERIFY2(corrected->value, qPrintable(deliveryFailureText(corrected->error)));
        QCOMPARE(target->value(), u"see you Tuesday"_s);
        std::optional<Settled<bool>> undone;
        QVERIFY2(runWatchingDialog(m_live.deliverer->undo(*corrected->value), *target, false, false, &undone, &error),
                 qPrintable(error));
        QVERIFY2(!undone->error, qPrintable(deliveryFailureText(undone->error)));
        QTRY_COMPARE(target->value(), QString());
        verifyUserClipboard(target);
    }
};

// The shell's session first: its buses, display and folders are in the environment before the
// application object and GLib read it.
int main(int argc, char* argv[])
{
    HeadlessGnomeShell shell(HeadlessGnomeShell::Options{.xwayland = true, .accessibility = true});
    g_shell = &shell;
    g_started = shell.start();
    int result = 0;
    {
        QGuiApplication application(argc, argv);
        GnomeDeliveryTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    shell.stop();
    g_shell = nullptr;
    return result;
}

#include "tst_gnomedelivery.moc"
