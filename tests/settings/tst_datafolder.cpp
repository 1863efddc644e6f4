// The privacy tab's "在文件管理器中显示" on the headless session's bus: the data folder goes to the
// file manager's ShowFolders (a twin of our own); a missing folder shows nothing; the fixture mode
// has none to show.
#include "HeadlessDesktop.h"

#include "app/session/AppSession.h"
#include "app/settings/DataFolderRevealer.h"
#include "tests/support/session/SessionTwins.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Drives a DataFolderRevealer against an object that this test itself puts on the session bus
// under the freedesktop file manager's name. The object is registered once; each row then makes
// its own folder path, session and revealer, and compares what the revealer reports with what
// arrived over the bus. All rows share the one receiving object, so its record has to be emptied
// before each row.
class FileManagerTwin : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry for each call, holding that call's whole URI list, so a single comparison checks
    // both how often the method was called and with what.
    QList<QStringList> shown;

public slots:
    // ExportScriptableSlots puts only slots marked Q_SCRIPTABLE on the bus; without the mark a
    // caller would find no such method.
    Q_SCRIPTABLE void ShowFolders(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

}  // namespace

class DataFolderTest : public QObject {
    Q_OBJECT

    FileManagerTwin m_fileManager;

private slots:
    void initTestCase()
    {
        SOVRI_REQUIRE_DESKTOP();
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The object is in place before the name is claimed, so whoever sees the name can already
        // reach it.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                   QDBusConnection::ExportScriptableSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    void reveal_data()
    {
        QTest::addColumn<bool>("fixture");
        QTest::addColumn<bool>("exists");
        QTest::newRow("the data folder") << false << true;
        QTest::newRow("a missing folder") << false << false;
        QTest::newRow("fixture mode") << true << true;
    }

    void reveal()
    {
        QFETCH(bool, fixture);
        QFETCH(bool, exists);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("app.sovri.mac"));
        if (exists)
            QVERIFY(QDir().mkpath(folder));
        SessionTwins twins;
        AppDependencies dependencies = twins.dependencies();
        dependencies.applicationPaths = ApplicationPaths(folder);
        AppSession::Environment environment;
        if (fixture)
            environment.insert(QStringLiteral("SOVRI_FIXTURE_MODE"), QStringLiteral("1"));
        AppSession session(dependencies, false, environment);
        DataFolderRevealer revealer;
        revealer.setSession(&session);
        m_fileManager.shown.clear();
        QCOMPARE(revealer.available(), !fixture);
        // The fixture row ends with the availability check; reveal() is not called for it.
        if (fixture)
            return;
        // The spy is connected before reveal(), so a signal sent during the call itself is counted
        // too.
        QSignalSpy finished(&revealer, &DataFolderRevealer::revealFinished);
        revealer.reveal();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.front().at(0).toBool(), exists);
        QCOMPARE(finished.front().at(1).toBool(), exists);
        if (exists)
            QCOMPARE(m_fileManager.shown, QList<QStringList>{{QUrl::fromLocalFile(folder).toString()}});
        else
            QVERIFY(m_fileManager.shown.isEmpty());
    }
};

SOVRI_DESKTOP_TEST_MAIN(DataFolderTest, sovri::HeadlessDesktop::Options{.dbus = true})
#include "tst_datafolder.moc"
