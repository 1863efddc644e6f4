/*
 * Checks how command-line arguments turn into a delivery probe request, and how a session armed
 * with one answers signals on the session bus. Parsing is a table of argument lists against the
 * expected signal name. The session test swaps the text deliverer for one that records, then has a
 * separate process send signals. Since an ignored signal leaves no trace in the session, a counter
 * in this process shows when each signal has arrived, and only then is the absence of a delivery
 * checked.
 */
#include "HeadlessDesktop.h"

#include "app/dependencies/AppDependencies.h"
#include "app/session/AppSession.h"
#include "app/session/DeliveryProbe.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

namespace {

// Written in upper case so that toLower() gives a second spelling of the same UUID. The tests use
// the pair to show that parsing keeps the case it was given and that signal names are matched by
// case.
const QString token = QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF");

// Keeps what it was asked to deliver.
class RecordingDeliverer final : public TextDelivering {
public:
    using TextDelivering::deliver;
    // The body has no co_await, and a QCoro task starts running when it is called. Both lists are
    // filled and onCommit has run by the time the caller holds the task.
    QCoro::Task<TextDeliveryReceipt> deliver(QString text, CapturedContext to, bool, TextDeliveryTargetPolicy policy,
                                             std::function<void()> onCommit) override
    {
        // Text and policy are appended together, so the same index in both lists describes one
        // delivery.
        texts.append(text);
        policies.append(policy);
        onCommit();
        TextDeliveryReceipt receipt{.id = QUuid::createUuid(), .committedAt = QDateTime::currentDateTimeUtc(), .context = to};
        co_return receipt;
    }
    QStringList texts;
    QList<TextDeliveryTargetPolicy> policies;
};

// Counts the probe signals this process sees on the bus, so that a test knows when the session
// has seen them too.
class SignalCounter : public QObject {
    Q_OBJECT

public:
    SignalCounter()
    {
        // The empty service name accepts any sender, which is needed because each dbus-send
        // process gets its own bus name. The slot takes one QString, matching the single string
        // argument of the signal.
        QDBusConnection::sessionBus().connect(QString(), DeliveryProbeRequest::objectPath, DeliveryProbeRequest::interface,
                                              DeliveryProbeRequest::member, this, SLOT(seen(QString)));
    }
    // Counts every probe signal, also those the session ignores, and is not reset between steps.
    // The session test therefore waits for 1 and later for 3.
    int count = 0;

private slots:
    void seen(const QString&) { ++count; }
};

// Returns when dbus-send has exited, which says that the signal was sent and not that this process
// has received it. Callers must still wait on the counter or on the deliverer.
void sendProbeSignal(const QString& name)
{
    QProcess dbusSend;
    dbusSend.start(QStringLiteral("dbus-send"),
                   {QStringLiteral("--session"), QStringLiteral("--type=signal"), DeliveryProbeRequest::objectPath,
                    DeliveryProbeRequest::interface + u'.' + DeliveryProbeRequest::member, QStringLiteral("string:") + name});
    QVERIFY(dbusSend.waitForFinished(10000));
    QCOMPARE(dbusSend.exitCode(), 0);
}

}  // namespace

class DeliveryProbeTest : public QObject {
    Q_OBJECT

private slots:
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("name");  // empty: no probe
        const QString flag = DeliveryProbeRequest::flag;
        const QString lower = token.toLower();
        const QString program = QStringLiteral("/usr/bin/sovri");
        const QString prefix = QStringLiteral("app.sovri.mac.delivery-probe.");
        QTest::newRow("upper case") << QStringList{program, flag, token} << prefix + token;
        QTest::newRow("lower case") << QStringList{program, flag, lower} << prefix + lower;
        // The flag is found anywhere in the list, and arguments around the pair are ignored.
        QTest::newRow("among others") << QStringList{program, QStringLiteral("-v"), flag, token, QStringLiteral("x")}
                                      << prefix + token;
        QTest::newRow("no flag") << QStringList{program, token} << QString();
        QTest::newRow("flag last") << QStringList{program, flag} << QString();
        // The first flag decides. Its value is no UUID, so the result is empty although a good
        // pair follows.
        QTest::newRow("not a uuid, then a good pair") << QStringList{program, flag, QStringLiteral("probe"), flag, token}
                                                      << QString();
        // Braces belong to the default text form of QUuid but are refused here, so the name is
        // built from the bare form alone.
        QTest::newRow("braced") << QStringList{program, flag, u'{' + token + u'}'} << QString();
        QTest::newRow("trailing characters") << QStringList{program, flag, token + QStringLiteral("0")} << QString();
        QTest::newRow("no hyphens") << QStringList{program, flag, QString(token).remove(u'-')} << QString();
        // Still 36 characters with four hyphens, but the first hyphen stands after 7 digits
        // instead of 8. A check of length and hyphen count alone would let it pass.
        QTest::newRow("hyphen moved") << QStringList{program, flag, QStringLiteral("6F9619F-F8B86-D011-B42D-00C04FC964FF")}
                                      << QString();
        // Just the last digit is wrong, so the check has to reach the end of the string.
        QTest::newRow("not hexadecimal") << QStringList{program, flag, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FG")}
                                         << QString();
        QTest::newRow("flag in other case") << QStringList{program, flag.toUpper(), token} << QString();
    }
    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, name);
        const std::optional<DeliveryProbeRequest> request = deliveryProbeRequest(arguments);
        if (name.isEmpty()) {
            QCOMPARE(request, std::nullopt);
            return;
        }
        QVERIFY(request);
        QCOMPARE(request->notificationName, name);
        QCOMPARE(request->probeText, QStringLiteral("Sovri delivery probe 7F3C2A"));
    }

    void theFirstSignalPastesTheMarkerOnce()
    {
        SOVRI_REQUIRE_DESKTOP();
        AppDependencies dependencies = AppDependencies::fixture(QProcessEnvironment());
        // Held here as well as in the dependencies, because the session takes those over by move
        // and the test still has to read what was recorded.
        auto deliverer = std::make_shared<RecordingDeliverer>();
        dependencies.textDelivery = deliverer;
        AppSession session(std::move(dependencies), false, AppSession::Environment());
        // Has to exist before the first signal is sent, or that signal would be missing from the
        // count.
        SignalCounter counter;
        session.startDeliveryProbe({QStringLiteral("sovri"), DeliveryProbeRequest::flag, token.toLower()});
        // The marker is already the last result once the probe is armed, before any signal has
        // come.
        QCOMPARE(session.lastResult(), QStringLiteral("Sovri delivery probe 7F3C2A"));

        // A name that differs only in letter case does nothing.
        sendProbeSignal(QStringLiteral("app.sovri.mac.delivery-probe.") + token);
        QTRY_COMPARE(counter.count, 1);
        // The counter and the session receive the signal separately, so a count of 1 does not
        // prove that the session is done with it. The extra 50 ms of event loop gives a wrong
        // delivery time to show up.
        QTest::qWait(50);
        QVERIFY(deliverer->texts.isEmpty());

        sendProbeSignal(QStringLiteral("app.sovri.mac.delivery-probe.") + token.toLower());
        QTRY_COMPARE(deliverer->texts, QStringList{QStringLiteral("Sovri delivery probe 7F3C2A")});
        QCOMPARE(deliverer->policies, QList{TextDeliveryTargetPolicy::requireCurrent});

        // The registration went with the first signal.
        sendProbeSignal(QStringLiteral("app.sovri.mac.delivery-probe.") + token.toLower());
        // Three signals by now: the one in the wrong case, the one that delivered, and this
        // repeat.
        QTRY_COMPARE(counter.count, 3);
        QTest::qWait(50);
        QCOMPARE(deliverer->texts.size(), qsizetype(1));
        QCOMPARE(session.currentError(), std::nullopt);
    }
};

SOVRI_DESKTOP_TEST_MAIN(DeliveryProbeTest, sovri::HeadlessDesktop::Options{.dbus = true})
#include "tst_deliveryprobe.moc"
