/*
 * Checks where the application's data lives and how its folders are prepared. The location cases
 * choose HOME and XDG_DATA_HOME, either in the process or in a QProcessEnvironment passed in, and
 * compare the resulting paths. The preparation cases each work in a temporary folder of their own,
 * call prepareDirectories or applyOwnerOnlyPermissions, and then look at what is really on disk.
 */
#include "core/storage/Storage.h"
#include "tests/support/ScopedEnvironment.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace sovri;

namespace {

// Keeps the permission bits together with set-id and sticky bits, and drops the file type. A path
// that cannot be examined gives 0, which matches none of the modes expected below.
mode_t permissionsOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

}  // namespace

class ApplicationPathsTest : public QObject {
    Q_OBJECT

private slots:
    void everyLocationDerivesFromTheRoot()
    {
        const ApplicationPaths paths(QStringLiteral("/data/app.sovri.mac"));
        QCOMPARE(paths.rootDirectory(), QStringLiteral("/data/app.sovri.mac"));
        QCOMPARE(paths.historyFile(), QStringLiteral("/data/app.sovri.mac/history.json"));
        QCOMPARE(paths.dictionaryFile(), QStringLiteral("/data/app.sovri.mac/dictionary.json"));
        QCOMPARE(paths.dictionarySuggestionsFile(), QStringLiteral("/data/app.sovri.mac/dictionary-suggestions.json"));
        QCOMPARE(paths.preferencesFile(), QStringLiteral("/data/app.sovri.mac/preferences.json"));
        QCOMPARE(paths.aiUsageFile(), QStringLiteral("/data/app.sovri.mac/ai-usage.json"));
        // The two folders are capitalised and the files are not, which matters on a case-sensitive
        // file system.
        QCOMPARE(paths.audioDirectory(), QStringLiteral("/data/app.sovri.mac/Audio"));
        QCOMPARE(paths.modelsDirectory(), QStringLiteral("/data/app.sovri.mac/Models"));
    }

    void liveFolderFollowsTheDataHome_data()
    {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absolute") << QByteArray("/srv/xdg") << "/srv/xdg/app.sovri.mac";
        // A relative data home would depend on the working directory, so it is passed over for
        // .local/share below HOME, just as an empty one is.
        QTest::newRow("relative is ignored") << QByteArray("xdg") << "/home/tester/.local/share/app.sovri.mac";
        QTest::newRow("empty") << QByteArray("") << "/home/tester/.local/share/app.sovri.mac";
        QTest::newRow("unset") << QByteArray() << "/home/tester/.local/share/app.sovri.mac";
    }
    void liveFolderFollowsTheDataHome()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        // HOME is fixed too, because three of the four rows fall back to a path below it.
        const ScopedEnvironment home("HOME", "/home/tester");
        const ScopedEnvironment data("XDG_DATA_HOME", dataHome);
        QCOMPARE(ApplicationPaths::live(ApplicationIdentity::bundleIdentifier).rootDirectory(), expected);
    }

    void anEnvironmentSnapshotWinsOverTheProcess()
    {
        const ScopedEnvironment data("XDG_DATA_HOME", "/srv/process");
        QProcessEnvironment snapshot;
        snapshot.insert(QStringLiteral("HOME"), QStringLiteral("/home/snapshot"));
        // The snapshot has no XDG_DATA_HOME while the process does. The result must come from the
        // snapshot's HOME; /srv/process here would mean the two environments were mixed.
        QCOMPARE(ApplicationPaths::live(ApplicationIdentity::bundleIdentifier, snapshot).rootDirectory(),
                 QStringLiteral("/home/snapshot/.local/share/app.sovri.mac"));
        snapshot.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/srv/snapshot"));
        // With the variable added, the snapshot's own data home takes over from its HOME, and the
        // legacy folder follows the same rule.
        QCOMPARE(ApplicationPaths::legacy(snapshot).rootDirectory(), QStringLiteral("/srv/snapshot/com.dolvane.quorrel"));
    }

    void legacyFolderSitsBesideTheLiveOne()
    {
        const ScopedEnvironment data("XDG_DATA_HOME", "/srv/xdg");
        QCOMPARE(ApplicationPaths::legacy().rootDirectory(), QStringLiteral("/srv/xdg/com.dolvane.quorrel"));
        // Compared with literals, since this identifier names the folder in which older data is
        // looked for; changing it would point the lookup elsewhere.
        QCOMPARE(ApplicationIdentity::legacyBundleIdentifier, QStringLiteral("com.dolvane.quorrel"));
        QCOMPARE(ApplicationIdentity::displayName, QStringLiteral("Sovri"));
    }

    void prepareCreatesAnOwnerOnlyFolderWithItsParents()
    {
        QTemporaryDir temporary;
        // Neither share nor deeper exists yet, so the parents have to be created as well, and
        // share is checked for the same owner-only mode as the root.
        const ApplicationPaths paths(temporary.filePath(QStringLiteral("share/deeper/app.sovri.mac")));
        paths.prepareDirectories();
        QCOMPARE(permissionsOf(paths.rootDirectory()), mode_t(0700));
        QCOMPARE(permissionsOf(temporary.filePath(QStringLiteral("share"))), mode_t(0700));
        QVERIFY(QFileInfo(paths.audioDirectory()).isDir());
        QVERIFY(QFileInfo(paths.modelsDirectory()).isDir());
        QCOMPARE(permissionsOf(paths.audioDirectory()), mode_t(0700));
        QCOMPARE(permissionsOf(paths.modelsDirectory()), mode_t(0700));

        // A second call changes nothing.
        paths.prepareDirectories();
        QCOMPARE(permissionsOf(paths.rootDirectory()), mode_t(0700));
        // Hidden entries are listed too, so a leftover dot file would fail the comparison. The
        // parentheses around the expected list keep its comma from splitting the macro's
        // arguments.
        QCOMPARE(QDir(paths.rootDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Audio"), QStringLiteral("Models")}));
    }

    void prepareNarrowsAnExistingFolderButNotItsSubfolders()
    {
        QTemporaryDir temporary;
        const ApplicationPaths paths(temporary.filePath(QStringLiteral("app.sovri.mac")));
        // Creates the root along with Audio. The chmod calls then set both to 0755 explicitly, so
        // the starting modes do not depend on the umask.
        QVERIFY(QDir().mkpath(paths.audioDirectory()));
        QVERIFY(::chmod(QFile::encodeName(paths.rootDirectory()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(paths.audioDirectory()).constData(), 0755) == 0);
        paths.prepareDirectories();
        QCOMPARE(permissionsOf(paths.rootDirectory()), mode_t(0700));
        // Audio keeps its wider mode, but other users cannot reach it through a root that is now
        // 0700.
        QCOMPARE(permissionsOf(paths.audioDirectory()), mode_t(0755));
    }

    void prepareFailsWithTheFileSystemError()
    {
        QTemporaryDir temporary;
        QFile blocker(temporary.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Uses a regular file as if it were a folder on the way to the root, for which the system
        // reports ENOTDIR.
        const ApplicationPaths paths(temporary.filePath(QStringLiteral("file/app.sovri.mac")));
        try {
            paths.prepareDirectories();
            // Reached when nothing was thrown; without it the test would pass on a silent failure.
            QFAIL("a folder below a regular file cannot be created");
        } catch (const FileSystemError& error) {
            QCOMPARE(error.errorNumber(), ENOTDIR);
        }
    }

    void ownerOnlyOnNothingDoesNothing()
    {
        QTemporaryDir temporary;
        const QString missing = temporary.filePath(QStringLiteral("missing"));
        // A missing path must neither throw, which would fail the test, nor be created by the
        // call.
        applyOwnerOnlyPermissions(missing);
        QVERIFY(!QFileInfo::exists(missing));
    }
};

QTEST_GUILESS_MAIN(ApplicationPathsTest)
#include "tst_application_paths.moc"
