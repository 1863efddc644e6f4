/*
 * Tests the login item, which is a desktop entry in the autostart folder, together with the Exec
 * quoting that the entry depends on. XDG_CONFIG_HOME is pointed into a temporary folder first, so
 * the user's own autostart folder is not touched. arrange() then puts the single entry path into a
 * named state, a manager is asked for its status or told to change it, and the outcome is read
 * back from the file. The tests share that one path, so each that looks at the entry arranges it
 * first.
 */
#include "core/storage/FileSystemError.h"
#include "linux/desktop/DesktopEntry.h"
#include "linux/platform/XdgLoginItemManager.h"
#include "platform/PlatformFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;
using Status = XdgLoginItemManager::Status;
using Result = LoginItemIdentityMigrationStatus;

// Both enums are columns of the test data and have to fit into a QVariant.
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(Result)

namespace {

// The program of the entry, read back as a launcher reads it.
QStringList execOf(const QString& entryPath)
{
    // An unreadable entry, a missing Exec and a line that cannot be split all give an empty list,
    // so a comparison with the expected program fails cleanly instead of reading an empty
    // optional.
    const auto entry = DesktopEntry::read(entryPath);
    if (!entry || !entry->string(QStringLiteral("Exec")))
        return {};
    return DesktopEntry::splitExec(*entry->string(QStringLiteral("Exec"))).value_or(QStringList());
}

}  // namespace

class LoginItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_program;

    QString entryPath() const { return XdgLoginItemManager::entryPath(); }

    // Puts the entry's place in one of the starting states of the reconciliation table.
    void arrange(const QString& state)
    {
        // An earlier state may have left a file or a folder here. Each of the two calls removes
        // one kind and does nothing to the other; for "none" this is all that happens.
        QFile::remove(entryPath());
        QDir(entryPath()).removeRecursively();
        // "hidden" is the enabled text plus one line, so Hidden=true alone makes the difference.
        // "switched off" names another program in Exec, which lets the reconciliation show that
        // the entry is really rewritten.
        if (state == QLatin1String("enabled"))
            QVERIFY(fixtures::writeFile(entryPath(), XdgLoginItemManager::entryText(m_program)));
        else if (state == QLatin1String("hidden"))
            QVERIFY(fixtures::writeFile(entryPath(), XdgLoginItemManager::entryText(m_program) + "Hidden=true\n"));
        else if (state == QLatin1String("switched off"))
            QVERIFY(fixtures::writeFile(entryPath(), "[Desktop Entry]\nType=Application\nExec=sovri\nX-GNOME-Autostart-enabled=false\n"));
        else if (state == QLatin1String("folder"))
            QDir().mkpath(entryPath());
        else if (state == QLatin1String("not an entry"))
            QVERIFY(fixtures::writeFile(entryPath(), "#!/bin/sh\n"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        qputenv("XDG_CONFIG_HOME", (m_root.path() + QStringLiteral("/config")).toUtf8());
        // A program path with every character the Exec rules treat specially.
        m_program = m_root.path() + QStringLiteral("/My Apps/so\"vri' 100% $HOME `x` back\\slash");
        // The file must exist, because a manager whose program is missing reports notFound
        // whatever the entry says.
        QVERIFY(fixtures::writeFile(m_program, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(entryPath(), m_root.path() + QStringLiteral("/config/autostart/app.sovri.mac.desktop"));
    }

    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("written");  // the value as it stands in the file

        // Nothing in this path needs protection, so it is written without quotes.
        QTest::newRow("plain") << "/usr/bin/sovri" << "/usr/bin/sovri";
        QTest::newRow("space") << "/opt/My App/sovri" << "\"/opt/My App/sovri\"";
        // Quoting puts one backslash before the quote, and escaping the string value doubles that
        // backslash: two in the file.
        QTest::newRow("double quote") << "/opt/a\"b" << "\"/opt/a\\\\\"b\"";
        // One backslash becomes two by quoting and four by escaping.
        QTest::newRow("backslash: four in the file") << "/opt/a\\b" << "\"/opt/a\\\\\\\\b\"";
        QTest::newRow("dollar and backtick") << "/opt/$a`b" << "\"/opt/\\\\$a\\\\`b\"";
        // The percent sign is doubled because a single one starts a field code; it does not call
        // for quotes by itself.
        QTest::newRow("percent") << "/opt/100%/s" << "/opt/100%%/s";
        QTest::newRow("single quote") << "/opt/it's" << "\"/opt/it's\"";
        // Quoting keeps the line break as it is, and escaping then writes it as a backslash and an
        // n, so the value stays on one line.
        QTest::newRow("newline") << "/opt/a\nb" << "\"/opt/a\\nb\"";
    }

    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, written);
        QCOMPARE(DesktopEntry::escapeString(DesktopEntry::quoteExec({program})), written);
        // The way back takes the layers in reverse order, unescaping before splitting, and must
        // return exactly one argument.
        QCOMPARE(DesktopEntry::splitExec(DesktopEntry::unescapeString(written)), std::optional(QStringList{program}));
    }

    void splittingALauncherLine()
    {
        // A field code standing alone vanishes and leaves no empty argument behind.
        QCOMPARE(DesktopEntry::splitExec(QStringLiteral("firefox %u")), std::optional(QStringList{QStringLiteral("firefox")}));
        QCOMPARE(DesktopEntry::splitExec(QStringLiteral("\"/opt/a b/run\" --x=100%% %F")),
                 std::optional(QStringList({QStringLiteral("/opt/a b/run"), QStringLiteral("--x=100%")})));
        // A quote that is never closed makes the whole line invalid; no partial program is
        // returned.
        QCOMPARE(DesktopEntry::splitExec(QStringLiteral("\"/opt/open")), std::nullopt);
    }

    void theEntryAppearsAndDisappears()
    {
        arrange(QStringLiteral("none"));
        XdgLoginItemManager manager(m_program);
        QVERIFY(!manager.isEnabled());
        QCOMPARE(manager.status(), Status::notRegistered);

        manager.setEnabled(true);
        QVERIFY(QFileInfo(entryPath()).isFile());
        QVERIFY(manager.isEnabled());
        QCOMPARE(execOf(entryPath()), QStringList{m_program});
        // Used below without a check: had the entry been unreadable, the execOf comparison above
        // would already have ended the test.
        const auto entry = DesktopEntry::read(entryPath());
        QCOMPARE(entry->string(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry->string(QStringLiteral("Name")), QStringLiteral("Sovri"));

        manager.setEnabled(true);  // again: still one entry, still enabled
        QVERIFY(manager.isEnabled());

        manager.setEnabled(false);
        QVERIFY(!QFileInfo::exists(entryPath()));
        QVERIFY(!manager.isEnabled());
        manager.setEnabled(false);  // nothing there: no error
    }

    void status_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<Status>("status");
        QTest::newRow("none") << "none" << Status::notRegistered;
        QTest::newRow("enabled") << "enabled" << Status::enabled;
        // Hidden=true and the switched-off key both leave a valid entry in place that will not be
        // started, hence one status for the two.
        QTest::newRow("hidden") << "hidden" << Status::requiresApproval;
        QTest::newRow("switched off") << "switched off" << Status::requiresApproval;
        // Something occupies the path, but it cannot be read as an entry.
        QTest::newRow("folder") << "folder" << Status::notFound;
        QTest::newRow("not an entry") << "not an entry" << Status::notFound;
    }

    void status()
    {
        QFETCH(QString, state);
        arrange(state);
        XdgLoginItemManager manager(m_program);
        QTEST(manager.status(), "status");
        QCOMPARE(manager.isEnabled(), state == QLatin1String("enabled"));
        // Runs for each state, "enabled" included: a missing program outweighs whatever the entry
        // says.
        QCOMPARE(XdgLoginItemManager(m_root.path() + QStringLiteral("/missing")).status(), Status::notFound);
    }

    void reconciliation_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Result>("result");
        QTest::addColumn<QString>("after");  // "entry", "none" or "untouched"

        QTest::newRow("none, wanted") << "none" << true << Result::completed << "entry";
        // There is nothing to remove, yet the result asks for a review instead of reporting
        // completion.
        QTest::newRow("none, not wanted") << "none" << false << Result::requiresUserReview << "none";
        QTest::newRow("enabled, wanted") << "enabled" << true << Result::completed << "entry";
        QTest::newRow("enabled, not wanted") << "enabled" << false << Result::completed << "none";
        // The wish wins over the switch: the entry is enabled again and its Exec now names this
        // program.
        QTest::newRow("switched off, wanted") << "switched off" << true << Result::completed << "entry";
        QTest::newRow("hidden, not wanted") << "hidden" << false << Result::completed << "none";
        // What is not an entry is neither replaced nor deleted, whether the login item is wanted
        // or not.
        QTest::newRow("folder, wanted") << "folder" << true << Result::requiresUserReview << "untouched";
        QTest::newRow("not an entry, not wanted") << "not an entry" << false << Result::requiresUserReview << "untouched";
    }

    void reconciliation()
    {
        QFETCH(QString, state);
        QFETCH(bool, enabled);
        QFETCH(QString, after);
        arrange(state);
        // Read only from a regular file, since the "folder" state has no bytes; kept for the
        // comparison in the untouched case.
        const QByteArray before = QFile::exists(entryPath()) && QFileInfo(entryPath()).isFile()
            ? [&] { QFile f(entryPath()); f.open(QIODevice::ReadOnly); return f.readAll(); }()
            : QByteArray();

        XdgLoginItemManager manager(m_program);
        // QTEST fetches the "result" column itself, which is why it is not fetched above.
        QTEST(manager.reconcileAfterIdentityMigration(enabled), "result");
        if (after == QLatin1String("entry")) {
            QVERIFY(manager.isEnabled());
            QCOMPARE(execOf(entryPath()), QStringList{m_program});
        } else if (after == QLatin1String("none")) {
            QVERIFY(!QFileInfo::exists(entryPath()));
        } else {
            QVERIFY(QFileInfo::exists(entryPath()));
            // For a folder, its still being there is the whole check.
            if (QFileInfo(entryPath()).isFile()) {
                QFile f(entryPath());
                f.open(QIODevice::ReadOnly);
                QCOMPARE(f.readAll(), before);
            }
        }
    }

    void aFailedWriteIsThrownAsTheSystemsError()
    {
        arrange(QStringLiteral("none"));
        // The autostart folder's place is taken by a file.
        const QString folder = QFileInfo(entryPath()).path();
        // With a file named like the folder, the folder cannot be created and no entry can be
        // written in it.
        QDir(folder).removeRecursively();
        QVERIFY(fixtures::writeFile(folder, "x"));
        XdgLoginItemManager manager(m_program);
        QVERIFY_THROWS_EXCEPTION(FileSystemError, manager.setEnabled(true));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, manager.reconcileAfterIdentityMigration(true));
        // The path is freed again so that the autostart folder can be made anew.
        QFile::remove(folder);
    }
};

QTEST_GUILESS_MAIN(LoginItemTest)
#include "tst_loginitem.moc"
