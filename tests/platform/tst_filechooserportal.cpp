// The desktop portal's file chooser over the headless session's bus, against a fake portal of the
// test's own under the portal's name: the request it is sent, each answer it may give, an older
// portal's own request path, and no portal at all; the user-interface thread runs on meanwhile.
#include "linux/filechooser/XdgPortalFileChooser.h"

#include "HeadlessDesktop.h"
#include "support/Settle.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

using namespace sovri;

namespace {

// OpenFile as xdg-desktop-portal answers it: at once with the request path, made of the caller's
// unique name and its handle token, and later with the Response signal from that path.
class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // One OpenFile call as it came in, kept so that a test can check the request after the answer
    // has arrived. requestPath is the path that was handed back, whether derived or given.
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString requestPath;
    };

    // An empty ownPath has OpenFile derive the request path from the caller; any other value is
    // handed back as it stands, which is how the older portal is played. The object is registered
    // before the name is claimed, so whoever finds the name on the bus finds the object behind it
    // too.
    FakeFileChooserPortal(uint code, QVariantMap results, QString ownPath = {})
        : m_code(code), m_results(std::move(results)), m_ownPath(std::move(ownPath))
    {
        m_bus.registerObject(QString::fromLatin1(XdgPortalFileChooser::portalPath), this,
                             QDBusConnection::ExportScriptableSlots);
        // False when the name could not be had, for instance because another process owns it. The
        // tests check this first, as the chooser would otherwise be talking to somebody else.
        m_registered = m_bus.registerService(QString::fromLatin1(XdgPortalFileChooser::portalService));
    }
    // Qt hands out an existing connection again when its name is reused, so both named connections
    // are closed here and the next data row starts with fresh ones.
    ~FakeFileChooserPortal() override
    {
        m_bus.unregisterService(QString::fromLatin1(XdgPortalFileChooser::portalService));
        m_bus.unregisterObject(QString::fromLatin1(XdgPortalFileChooser::portalPath));
        QDBusConnection::disconnectFromBus(m_bus.name());
        QDBusConnection::disconnectFromBus(m_impostorBus.name());
    }

    bool isRegistered() const { return m_registered; }
    QList<Call> calls;
    // To be set before the call arrives: OpenFile reads it once, when it decides whether to plant
    // the competing answer.
    bool impostor = false;

public slots:
    // Returns the path at once and leaves the answers to timers. The timers have this object as
    // their context, so none of them fires after it is gone.
    Q_SCRIPTABLE QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options)
    {
        // message() is valid only while the call is being handled, so the path is worked out now
        // and copied into the timers' lambdas.
        const QString path = !m_ownPath.isEmpty()
            ? m_ownPath
            : XdgPortalFileChooser::requestPath(message().service(), options.value(QStringLiteral("handle_token")).toString());
        calls.append({parentWindow, title, options, path});
        // Another client of the bus answers first, on the same path.
        if (impostor)
            QTimer::singleShot(50, this, [this, path] {
                // Path, interface and signal name are all those of the real answer, and it comes
                // 150 ms earlier. Only the sender's unique name gives it away.
                QDBusMessage planted = QDBusMessage::createSignal(
                    path, QString::fromLatin1(XdgPortalFileChooser::requestInterface), QStringLiteral("Response"));
                planted << 0u
                        << QVariantMap{{QStringLiteral("uris"), QStringList{QStringLiteral("file:///tmp/planted.csv")}}};
                m_impostorBus.send(planted);
            });
        // The user takes a while.
        QTimer::singleShot(200, this, [this, path] {
            QDBusMessage response = QDBusMessage::createSignal(path, QString::fromLatin1(XdgPortalFileChooser::requestInterface),
                                                               QStringLiteral("Response"));
            // The code must go out as an unsigned integer and the results as a string-to-variant
            // map, the two arguments of the portal's Response signal.
            response << m_code << m_results;
            // Sent on the connection that owns the portal's name, so its sender is the one that
            // took the call.
            m_bus.send(response);
        });
        // Both timers need the event loop, so the reply is on its way before any Response can be.
        return QDBusObjectPath(path);
    }

private:
    // Two separately named connections have two unique names on the bus, which is what tells the
    // portal's signal from the planted one.
    QDBusConnection m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-chooser"));
    QDBusConnection m_impostorBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    uint m_code;
    QVariantMap m_results;
    QString m_ownPath;
    bool m_registered = false;
};

// The folder has a non-ASCII name, so that its byte form in the request differs from its string
// form; answers() checks those bytes.
const FileOpenRequest request{.title = QStringLiteral("导入 CSV"),
                              .filters = {FileChooserFilter{QStringLiteral("CSV 或文本文件"),
                                                            {QStringLiteral("*.csv"), QStringLiteral("*.txt")}}},
                              .folder = QStringLiteral("/home/someone/词典"),
                              .parentWindow = QStringLiteral("x11:1c00007")};

// The choice, and how often a 10 ms timer of this thread fired while it was awaited.
std::pair<FileChoice, int> choose(XdgPortalFileChooser& chooser)
{
    // Ticks only grow while this thread's event loop turns, so a chooser that blocked the thread
    // would leave the count at 0. Declared before the timer, the counter outlives the lambda that
    // refers to it.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    FileChoice choice = awaitTask(chooser.openFile(request));
    return {choice, ticks};
}

}  // namespace

// Lets a FileChoice be a column of the test data and travel in a QVariant.
Q_DECLARE_METATYPE(FileChoice)

class FileChooserPortalTest : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QVariantMap>("results");
        QTest::addColumn<QString>("ownPath");
        QTest::addColumn<FileChoice>("choice");
        // The portal gives percent-encoded URIs and the choice holds a plain path, so
        // my%20words.csv has to come out with a space.
        const QVariantMap chosen{{QStringLiteral("uris"), QStringList{QStringLiteral("file:///tmp/my%20words.csv")}}};
        const FileChoice file{FileChoice::Outcome::chosen, QStringLiteral("/tmp/my words.csv")};
        QTest::newRow("chosen") << 0u << chosen << QString() << file;
        QTest::newRow("cancelled") << 1u << QVariantMap() << QString() << FileChoice{FileChoice::Outcome::cancelled, {}};
        // Neither chosen nor cancelled: the default FileChoice, the same value that a missing
        // portal or bus gives.
        QTest::newRow("ended some other way") << 2u << QVariantMap() << QString() << FileChoice{};
        QTest::newRow("not a local file")
            << 0u << QVariantMap{{QStringLiteral("uris"), QStringList{QStringLiteral("https://example.org/a.csv")}}}
            << QString() << FileChoice{FileChoice::Outcome::cancelled, {}};
        // This path is not the one derived from the caller and its token, so the answer is heard
        // only if the chooser listens on the path that OpenFile returned.
        QTest::newRow("an older portal's own path")
            << 0u << chosen << QStringLiteral("/org/freedesktop/portal/desktop/request/1_9/older") << file;
    }
    void answers()
    {
        SOVRI_REQUIRE_DESKTOP();
        QFETCH(uint, code);
        QFETCH(QVariantMap, results);
        QFETCH(QString, ownPath);
        QFETCH(FileChoice, choice);
        FakeFileChooserPortal portal(code, results, ownPath);
        QVERIFY(portal.isRegistered());
        XdgPortalFileChooser chooser;
        // With the answer 200 ms away and a tick each 10 ms, about 20 ticks are possible; asking
        // for 5 leaves room for a busy machine.
        const auto [answer, ticks] = choose(chooser);
        QCOMPARE(answer, choice);
        // The 200 ms the user took, the thread ran on.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));

        QCOMPARE(portal.calls.size(), 1);
        const FakeFileChooserPortal::Call& call = portal.calls.constFirst();
        QCOMPARE(call.parentWindow, request.parentWindow);
        QCOMPARE(call.title, request.title);
        const QVariantMap& options = call.options;
        QVERIFY(!options.value(QStringLiteral("handle_token")).toString().isEmpty());
        QCOMPARE(options.value(QStringLiteral("modal")), QVariant(true));
        QCOMPARE(options.value(QStringLiteral("multiple")), QVariant(false));
        // The path goes as bytes with a closing null: 14 for "/home/someone/", 6 for the two
        // characters in UTF-8 and 1 for the null make 21. The length is given because the
        // constructor would otherwise stop at the null.
        QCOMPARE(options.value(QStringLiteral("current_folder")).toByteArray(),
                 QByteArray("/home/someone/\xe8\xaf\x8d\xe5\x85\xb8\0", 21));
        QList<XdgPortalFileChooser::Filter> filters;
        // Nested inside the options, the filters arrive as a still packed QDBusArgument and are
        // streamed out into the chooser's own type.
        options.value(QStringLiteral("filters")).value<QDBusArgument>() >> filters;
        const XdgPortalFileChooser::Filter expected{QStringLiteral("CSV 或文本文件"),
                                                    {{0, QStringLiteral("*.csv")}, {0, QStringLiteral("*.txt")}}};
        QCOMPARE(filters, QList<XdgPortalFileChooser::Filter>{expected});
    }

    // Only the portal that took the call answers it.
    void anotherClientsAnswerIsIgnored()
    {
        SOVRI_REQUIRE_DESKTOP();
        // The portal says cancelled after 200 ms, the impostor says chosen after 50 ms. A chooser
        // that took the first answer would return the planted file.
        FakeFileChooserPortal portal(1, {});
        portal.impostor = true;
        QVERIFY(portal.isRegistered());
        XdgPortalFileChooser chooser;
        QCOMPARE(choose(chooser).first, (FileChoice{FileChoice::Outcome::cancelled, {}}));
    }

    // Nobody serves the portal's name on this bus (and nothing starts it).
    void noPortal()
    {
        SOVRI_REQUIRE_DESKTOP();
        XdgPortalFileChooser chooser;
        QCOMPARE(choose(chooser).first, FileChoice{});
    }

    void noBus()
    {
        // No socket exists at this address, so the chooser gets a connection that never opened.
        // The test touches no session bus and therefore does not ask for the desktop.
        XdgPortalFileChooser chooser(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/sovri-no-bus"),
                                                                   QStringLiteral("no-bus")));
        QCOMPARE(choose(chooser).first, FileChoice{});
    }
};

SOVRI_DESKTOP_TEST_MAIN(FileChooserPortalTest, sovri::HeadlessDesktop::Options{.dbus = true, .busActivation = false})
#include "tst_filechooserportal.moc"
