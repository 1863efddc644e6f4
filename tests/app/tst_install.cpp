// The build installed as a user installs it (`cmake --install <build> --prefix <folder>`) into a
// folder of the test's own, and the installed program run from there alone: it starts and ends in
// modes that need no desktop, loading every library of ours from the prefix; no file of it names
// the build folder; the desktop file's Exec (which KWin compares with the running program's path)
// names the installed program; and the about tab's documents are where the program looks.
#include "app/settings/AboutDocuments.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace sovri;

namespace {

// Generous, for a machine busy with the other test programs; each wait ends with the process.
constexpr int processTimeout = 60000;

const QString buildFolder = QStringLiteral(SOVRI_BUILD_DIR);
const QString sourceFolder = QStringLiteral(SOVRI_SOURCE_DIR);
const QString programName = QStringLiteral(SOVRI_PROGRAM_NAME);
const QString binFolder = QStringLiteral(SOVRI_INSTALL_BINDIR);
const QString dataFolder = QStringLiteral(SOVRI_INSTALL_DATADIR);

struct Finished {
    int exitCode = -1;
    QByteArray output;  // standard output
    QByteArray errors;  // standard error
};

// Runs `program` to its end in `environment` (nothing of the test's own when given); nothing when it
// cannot start, hangs past the timeout or crashes, with the reason in `why`.
std::optional<Finished> runToEnd(const QString& program, const QStringList& arguments, QString* why,
                                 const std::optional<QProcessEnvironment>& environment = std::nullopt,
                                 const QString& folder = {})
{
    QProcess process;
    if (environment)
        process.setProcessEnvironment(*environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(processTimeout)) {
        *why = program + QStringLiteral(" did not start: ") + process.errorString();
        return std::nullopt;
    }
    if (!process.waitForFinished(processTimeout)) {
        process.kill();
        process.waitForFinished(5000);
        *why = program + QStringLiteral(" did not end within %1 ms").arg(processTimeout);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        *why = program + QStringLiteral(" crashed; its errors: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    return Finished{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// A tool of the system the test runs, or empty with the reason in `why`.
QString tool(const QString& name, QString* why)
{
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        *why = name + QStringLiteral(" is not on PATH (binutils, libc-bin)");
    return path;
}

bool namesTheBuild(const QString& text)
{
    return text.contains(buildFolder) || text.contains(sourceFolder);
}

}  // namespace

class InstallTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_root;
    QString m_prefix;

    QString prefixed(const QString& path) const
    {
        return QDir::isAbsolutePath(path) ? path : QDir(m_prefix).filePath(path);
    }
    QString installedProgram() const { return QDir(prefixed(binFolder)).filePath(programName); }

    // `cmake --install` of the build into `prefix`, staged under `destdir` when given.
    static bool install(const QString& prefix, const QString& destdir, QString* why)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DESTDIR"));
        if (!destdir.isEmpty())
            environment.insert(QStringLiteral("DESTDIR"), destdir);
        const std::optional<Finished> finished = runToEnd(
            QStringLiteral(SOVRI_CMAKE_COMMAND), {QStringLiteral("--install"), buildFolder, QStringLiteral("--prefix"), prefix},
            why, environment);
        if (finished && finished->exitCode != 0)
            *why = QStringLiteral("cmake --install ended with %1: ").arg(finished->exitCode)
                   + QString::fromLocal8Bit(finished->output + finished->errors);
        return finished && finished->exitCode == 0;
    }

    // Every ELF file the install put into the prefix, relative to it.
    QStringList installedElfFiles() const
    {
        QStringList files;
        QDirIterator it(m_prefix, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArrayLiteral("\x7f" "ELF"))
                files << QDir(m_prefix).relativeFilePath(file.fileName());
        }
        files.sort();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_prefix = m_root.filePath(QStringLiteral("prefix"));
        QString why;
        QVERIFY2(install(m_prefix, {}, &why), qPrintable(why));
    }

    // The program, and the engines' libraries, which every preset builds shared.
    void installsTheProgramAndTheEngines()
    {
        QVERIFY2(QFileInfo(installedProgram()).isExecutable(), qPrintable(installedProgram()));
        QStringList names;
        for (const QString& file : installedElfFiles())
            names << QFileInfo(file).fileName();
        for (const char* library : {"libSovriLlama.so", "libSovriWhisper.so", "libSovriEngineThreads.so"})
            QVERIFY2(names.contains(QLatin1String(library)), qPrintable(names.join(u' ')));
    }

    // Each installed program or library: its dynamic section names no folder of the build, its run
    // paths are relative to itself, and every library of ours it needs is found in the prefix.
    void dynamicSection_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& file : installedElfFiles())
            QTest::newRow(qPrintable(file)) << file;
    }

    void dynamicSection()
    {
        QFETCH(QString, file);
        const QString path = QDir(m_prefix).filePath(file);
        QString why;
        const QString readelf = tool(QStringLiteral("readelf"), &why);
        const QString ldd = tool(QStringLiteral("ldd"), &why);
        if (readelf.isEmpty() || ldd.isEmpty())
            QFAIL(qPrintable(why));

        const std::optional<Finished> section = runToEnd(readelf, {QStringLiteral("-d"), path}, &why);
        QVERIFY2(section && section->exitCode == 0, qPrintable(why));
        const QString dynamic = QString::fromLocal8Bit(section->output);
        QVERIFY2(!namesTheBuild(dynamic), qPrintable(dynamic));
        static const QRegularExpression runPath(QStringLiteral(R"(\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\])"));
        QStringList folders;
        for (auto match = runPath.globalMatch(dynamic); match.hasNext();)
            folders << match.next().captured(1).split(u':');
        for (const QString& folder : folders)
            QVERIFY2(folder.startsWith(QLatin1String("$ORIGIN")), qPrintable(dynamic));
        if (file == binFolder + u'/' + programName)
            QVERIFY2(!folders.isEmpty(), qPrintable(dynamic));

        // Nothing of the test's environment (a library path) may find them instead.
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        const std::optional<Finished> resolved = runToEnd(ldd, {path}, &why, bare);
        QVERIFY2(resolved && resolved->exitCode == 0, qPrintable(why));
        static const QRegularExpression line(QStringLiteral(R"(^\s*(\S+) => (.*) \(0x[0-9a-f]+\)$|^\s*(\S+) => not found$)"),
                                             QRegularExpression::MultilineOption);
        QStringList ours;
        for (auto match = line.globalMatch(QString::fromLocal8Bit(resolved->output)); match.hasNext();) {
            const QRegularExpressionMatch found = match.next();
            QVERIFY2(found.captured(3).isEmpty(), qPrintable(found.captured(3) + QStringLiteral(" is not found")));
            if (found.captured(1).startsWith(QLatin1String("libSovri"))) {
                QVERIFY2(QDir::cleanPath(found.captured(2)).startsWith(m_prefix + u'/'), qPrintable(found.captured(0)));
                ours << found.captured(1);
            }
        }
        // The program needs at least the engines.
        if (file == binFolder + u'/' + programName)
            QVERIFY2(ours.contains(QLatin1String("libSovriLlama.so")), qPrintable(QString::fromLocal8Bit(resolved->output)));
    }

    // Started from the prefix with nothing of the build in its environment, every symbol bound at
    // start: a malformed action argument is refused before anything else, and `--action quit`
    // with no instance running (no session bus here) starts the whole program, its windows loaded
    // from the compiled-in QML modules, and quits. The loader's own account says where each object
    // came from.
    void programRunsFromThePrefix_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::newRow("an unknown action") << QStringList{QStringLiteral("--action"), QStringLiteral("no-such-action")} << 2
                                           << QStringLiteral("unknown action \"no-such-action\"");
        QTest::newRow("quit, with no instance running") << QStringList{QStringLiteral("--action"), QStringLiteral("quit")}
                                                        << 0 << QString();
    }

    void programRunsFromThePrefix()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir run(m_root.filePath(QStringLiteral("run-XXXXXX")));
        QVERIFY(run.isValid());
        const QString home = run.filePath(QStringLiteral("home"));
        const QString runtime = run.filePath(QStringLiteral("runtime"));
        const QString loader = run.filePath(QStringLiteral("loader"));
        for (const QString& folder : {home, runtime, loader})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QProcessEnvironment environment;
        // The sanitizers' options of the asan preset (its suppressions) still hold.
        for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        environment.insert(QStringLiteral("HOME"), home);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            environment.insert(QString::fromLatin1(name), home + u'/' + QString::fromLatin1(name).toLower());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("SOVRI_TEST_HARNESS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + run.filePath(QStringLiteral("no-bus")));
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + run.filePath(QStringLiteral("no-sound-server")));
        environment.insert(QStringLiteral("LD_BIND_NOW"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), loader + QStringLiteral("/ld"));

        QString why;
        const std::optional<Finished> finished = runToEnd(installedProgram(), arguments, &why, environment, run.path());
        QVERIFY2(finished, qPrintable(why));
        const QString errors = QString::fromLocal8Bit(finished->errors);
        QVERIFY2(finished->exitCode == exitCode, qPrintable(QStringLiteral("exit %1: ").arg(finished->exitCode) + errors));
        QVERIFY2(said.isEmpty() || errors.contains(said), qPrintable(errors));
        QVERIFY2(!errors.contains(QLatin1String("Could not load")), qPrintable(errors));

        QStringList loaded;
        static const QRegularExpression init(QStringLiteral(R"(calling init: (\S+))"));
        for (const QFileInfo& log : QDir(loader).entryInfoList(QDir::Files)) {
            QFile file(log.filePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (auto match = init.globalMatch(QString::fromLocal8Bit(file.readAll())); match.hasNext();)
                loaded << QDir::cleanPath(match.next().captured(1));
        }
        QStringList ours;
        for (const QString& object : loaded) {
            QVERIFY2(!namesTheBuild(object), qPrintable(object));
            if (QFileInfo(object).fileName().startsWith(QLatin1String("libSovri"))) {
                QVERIFY2(object.startsWith(m_prefix + u'/'), qPrintable(object));
                ours << QFileInfo(object).fileName();
            }
        }
        for (const char* library : {"libSovriLlama.so", "libSovriWhisper.so"})
            QVERIFY2(ours.contains(QLatin1String(library)), qPrintable(loaded.join(u'\n')));
    }

    // Exec names the program where this install put it, whatever prefix the install was given; a
    // staged install (DESTDIR) names it where the stage will be unpacked. A prefix that Exec could
    // not hold unquoted is refused.
    void desktopEntryNamesTheInstalledProgram_data()
    {
        QTest::addColumn<QString>("prefix");   // under the test's folder
        QTest::addColumn<bool>("staged");
        QTest::addColumn<QString>("program");  // under the test's folder, empty when refused
        const QString program = binFolder + u'/' + programName;
        QTest::newRow("the prefix as given") << QStringLiteral("plain") << false << QStringLiteral("plain/") + program;
        QTest::newRow("a prefix with a trailing slash and a dot-dot")
            << QStringLiteral("spelt/../tidy/") << false << QStringLiteral("tidy/") + program;
        QTest::newRow("staged under DESTDIR") << QStringLiteral("unpacked") << true << QStringLiteral("unpacked/") + program;
        QTest::newRow("a prefix with a space") << QStringLiteral("with space") << false << QString();
    }

    void desktopEntryNamesTheInstalledProgram()
    {
        QFETCH(QString, prefix);
        QFETCH(bool, staged);
        QFETCH(QString, program);
        QTemporaryDir root(m_root.filePath(QStringLiteral("entry-XXXXXX")));
        QVERIFY(root.isValid());
        const QString stage = staged ? root.filePath(QStringLiteral("stage")) : QString();
        // The folder the install writes to, and the one the entry must name.
        const QString target = stage + root.filePath(prefix);
        QString why;
        const bool installed = install(root.filePath(prefix), stage, &why);
        const QString entryPath = QDir(target).filePath(dataFolder + QStringLiteral("/applications/app.sovri.mac.desktop"));
        if (program.isEmpty()) {
            QVERIFY2(!installed, "installed");
            QVERIFY2(why.contains(QLatin1String("cannot go into a desktop file's Exec")), qPrintable(why));
            QVERIFY(!QFileInfo::exists(entryPath));
            return;
        }
        QVERIFY2(installed, qPrintable(why));

        QFile entry(entryPath);
        QVERIFY2(entry.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(entryPath));
        QStringList execs;
        QString interfaces;
        for (const QString& line : QString::fromUtf8(entry.readAll()).split(u'\n')) {
            if (line.startsWith(QLatin1String("Exec=")))
                execs << line.mid(5);
            if (line.startsWith(QLatin1String("X-KDE-Wayland-Interfaces=")))
                interfaces = line;
        }
        QCOMPARE(execs, QStringList{root.filePath(program)});
        QVERIFY2(QFileInfo(stage + execs.first()).isExecutable(), qPrintable(stage + execs.first()));
        QVERIFY2(interfaces.contains(QLatin1String("org_kde_kwin_fake_input"))
                     && interfaces.contains(QLatin1String("org_kde_plasma_window_management")),
                 qPrintable(interfaces));
    }

    // The about tab looks beside the program's folder: the installed documents are there.
    void documentsBesideTheProgram()
    {
        const QString folder = AboutDocuments::documentsFolder(QFileInfo(installedProgram()).path());
        for (const QString& name : {QStringLiteral("PrivacyPolicy"), QStringLiteral("TermsOfUse")})
            QVERIFY2(!AboutDocuments::documentPath(folder, name).isEmpty(), qPrintable(folder + u' ' + name));
        QVERIFY2(!AboutDocuments::licensesPath(folder).isEmpty(), qPrintable(folder));
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
