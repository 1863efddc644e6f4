// Text delivery into a native Wayland window under gnome-shell run headless. This process is an X
// client of the shell's own XWayland, as the program is one, so its clipboard is the X11 one
// mutter hands to native windows; the capture names the native window from the accessibility
// focus, and Ctrl+V comes from the desktop portal's remote keyboard once its dialog is answered
// (by keys through mutter, as a user would). The target is a Qt program on the shell's Wayland
// socket.

#include "HeadlessGnomeShell.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/wayland/LiveNativeDelivery.h"

#include "linux/clipboard/PasteboardRecoveryTextCopier.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <memory>
#include <optional>

using namespace sovri;
using namespace Qt::StringLiterals;

namespace {

HeadlessGnomeShell* g_shell = nullptr;
bool g_started = false;

constexpr int waitMs = 15000;
// A loaded machine's shell shows the dialog slowly.
constexpr std::chrono::seconds dialogDeadline(60);

const QString explained = u"GNOME 会弹出“远程桌面”对话框，询问是否允许 Sovri 输入文字。选择“共享”后，Sovri 才能把结果粘贴到原生窗口；每次启动 Sovri 后会询问一次。"_s;
const QString delivered = u"会议 moved 🙂"_s;
const QString refused = u"GNOME 没有允许 Sovri 输入文字，结果已复制到剪贴板，可以按 Ctrl+V 粘贴。下次启动 Sovri 时会再次询问。"_s;

// A delivery that runs on while the test answers the dialog.
using Outcome = std::shared_ptr<std::optional<Settled<TextDeliveryReceipt>>>;

QCoro::Task<> settleInto(QCoro::Task<TextDeliveryReceipt> task, Outcome outcome)
{
    Settled<TextDeliveryReceipt> settled;
    try {
        settled.value = co_await task;
    } catch (...) {
        settled.error = std::current_exception();
    }
    *outcome = std::move(settled);
}

bool active(TargetWindow& target)
{
    return target.command("active") == "yes";
}

// What the native target reads from the clipboard, format by format.
QMap<QString, QByteArray> nativeClipboard(TargetWindow& target)
{
    QMap<QString, QByteArray> formats;
    const QList<QByteArray> fields = target.command("clipboard").split(' ');
    for (const QByteArray& field : fields.mid(1)) {
        const qsizetype equals = field.lastIndexOf('=');
        formats.insert(QString::fromUtf8(field.left(equals)), QByteArray::fromHex(field.mid(equals + 1)));
    }
    return formats;
}

}  // namespace

class GnomeDeliveryTest : public QObject {
    Q_OBJECT

private:
    LiveNativeDelivery m_live;
    QStringList m_notices;

    std::unique_ptr<TargetWindow> startTarget()
    {
        std::unique_ptr<TargetWindow> target;
        {
            ScopedEnvironment platform("QT_QPA_PLATFORM", "wayland");
            ScopedEnvironment decoration("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
            target = std::make_unique<TargetWindow>(QStringList{u"--field"_s, u"line"_s});
        }
        // A new window takes the focus, unless the shell's overview came back and holds it.
        if (!target->ready() || !spinUntil([&] { return g_shell->hideOverview() && active(*target); }, waitMs))
            return nullptr;
        return target;
    }
    // The user copies in the native target; this process sees it on X11's clipboard.
    static bool userCopies(TargetWindow& target, const QByteArray& plain, const QByteArray& rich)
    {
        return target.command("copy " + plain.toHex() + ' ' + rich.toHex()) == "ok"
            && spinUntil(
                   [&] {
                       const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
                       return mime && mime->data(u"text/plain"_s) == plain;
                   },
                   waitMs);
    }
    // Delivers into the target while its dialog is answered, shared or declined; false with
    // `error` when no dialog came, it took no answer or the delivery never ended.
    bool deliverAnswering(bool share, TargetWindow& target, const QString& text, const CapturedContext& context,
                          Settled<TextDeliveryReceipt>* result, QString* error)
    {
        const Outcome outcome = std::make_shared<std::optional<Settled<TextDeliveryReceipt>>>();
        QCoro::Task<> running = settleInto(
            m_live.deliverer->deliver(text, context, false, TextDeliveryTargetPolicy::requireCurrent, [] {}), outcome);
        const int deadline = int(std::chrono::milliseconds(dialogDeadline).count());
        bool answered = spinUntil([&] { return outcome->has_value() || !active(target); }, deadline);
        if (!answered)
            *error = u"no dialog took the focus"_s + g_shell->logs();
        else if (outcome->has_value())
            *error = u"the delivery ended before any dialog: "_s + deliveryFailureText((*outcome)->error);
        // Answered once the target has the focus back: keys sent after would reach its field.
        answered = answered && !outcome->has_value()
            && g_shell->answerPortalDialog(
                share, [&] { return !active(target); }, [&] { return active(target); }, dialogDeadline, error);
        // The task may go before a delivery that never ends: its frame then goes at its end.
        if (!spinUntil([&] { return outcome->has_value(); }, deadline)) {
            *error = u"the delivery never ended"_s;
            return false;
        }
        *result = **outcome;
        return answered;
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
    }
    // Each case has a portal keyboard of its own: a session once shared, or declined, stays so for
    // the keyboard's life.
    void init()
    {
        m_notices.clear();
        if (const QString failure = m_live.start(DesktopShortcutKind::gnome, [this](const QString& notice) { m_notices << notice; });
            !failure.isEmpty())
            QFAIL(qPrintable(failure));
    }
    void cleanup()
    {
        m_live.stop();
    }

    void dialogAnswer_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<QString>("failure");  // empty: delivered
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("shared") << true << QString() << delivered << QStringList{explained};
        QTest::newRow("declined") << false << u"桌面没有允许 Sovri 输入文字"_s << QString() << QStringList{explained, refused};
    }
    // The native window named by its desktop file from the accessibility focus; the text in its
    // field once the dialog is shared, nothing when it is declined; the user's clipboard, both
    // types, as the native window reads it: put back after the paste, untouched by a refusal.
    void dialogAnswer()
    {
        QFETCH(bool, share);
        QFETCH(QString, failure);
        QFETCH(QString, field);
        QFETCH(QStringList, notices);
        auto target = startTarget();
        QVERIFY(target);
        const QByteArray rich("\x00\x01\xfe\xff binary", 11);
        QVERIFY(userCopies(*target, "seeded text", rich));
        const CapturedContext context = captureFocusIn(*m_live.capture, *target);
        QCOMPARE(context.processIdentifier, target->pid());
        QCOMPARE(context.bundleIdentifier, u"app.sovri.testtarget"_s);
        Settled<TextDeliveryReceipt> result;
        QString error;
        QVERIFY2(deliverAnswering(share, *target, delivered, context, &result, &error), qPrintable(error));
        QCOMPARE(deliveryFailureText(result.error), failure);
        QCOMPARE(result.value.has_value(), failure.isEmpty());
        QCOMPARE(target->value(), field);
        QCOMPARE(m_notices, notices);
        QTRY_COMPARE(nativeClipboard(*target).value(u"text/plain"_s), QByteArray("seeded text"));
        QCOMPARE(nativeClipboard(*target).value(u"application/x-sovri-test"_s), rich);
        if (share)
            return;
        // What the session does with a failed delivery: the text where the native window pastes from.
        PasteboardRecoveryTextCopier recovery;
        const auto copied = settle(recovery.copyForRecovery(delivered));
        QVERIFY(!copied.error);
        QTRY_COMPARE(nativeClipboard(*target).value(u"text/plain;charset=utf-8"_s), delivered.toUtf8());
        QCOMPARE(target->value(), QString());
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
