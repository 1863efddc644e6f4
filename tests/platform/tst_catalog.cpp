/*
 * Writes a small tree of desktop entries, programs, scripts and one icon into a temporary folder
 * and checks what the catalog and its index make of it. initTestCase must come first: it points
 * the XDG variables at that tree, and installed() and the catalog read their entries through them.
 * Some tests ask the catalog or merge for the application list, others hand a window to a snapshot
 * and compare the id it finds, with real child processes where a window is to be matched by its
 * process. The last test keeps to a folder and an environment of its own, so the shared tree stays
 * as it was first written.
 */
#include "linux/desktop/LaunchedProgram.h"
#include "linux/platform/XdgApplicationCatalog.h"
#include "platform/PlatformFixtures.h"

#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <unistd.h>

using namespace sovri;

namespace {

// The extra lines go after Exec=, so each must end in a newline, and a second Exec= among them
// would not count; startingEntry serves for that.
QByteArray entry(const QByteArray& name, const QByteArray& extra = {})
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
}

// Built anew at each call from the folders named in the process environment, so a test that uses
// it needs no index and waits for no signal.
XdgApplicationIndex::Snapshot installed()
{
    return XdgApplicationIndex::Snapshot(XdgApplicationEntries::all());
}

// Two layers, in this order: the quoting of an Exec argument inside, the escapes of a desktop-file
// string outside. A reader undoes them the other way round, so swapping them would spoil a path
// with a backslash or a dollar sign.
QByteArray execOf(const QString& argument)
{
    return DesktopEntry::escapeString(DesktopEntry::quoteExec({argument})).toUtf8();
}

// An entry with its own Exec= line (the first of a key counts).
QByteArray startingEntry(const QByteArray& name, const QByteArray& exec)
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
}

}  // namespace

// QtTest makes one object for all the slots, so the folder and the program below live from
// initTestCase to the last test and are removed with the object.
class CatalogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_program;  // the program of the "runner" entry

    QString path(const QString& relative) const { return m_root.path() + QLatin1Char('/') + relative; }
    // A failed QVERIFY returns from the function it stands in, which must return void: here the
    // write is reported and the caller goes on to its next line.
    void install(const QString& relative, const QByteArray& text) { QVERIFY(fixtures::writeFile(path(relative), text)); }
    QString script(const char* name) const { return path(QStringLiteral("scripts/") + QLatin1String(name)); }

    // Compares ids with their case, which the Pair and pair entries rely on. The pointer goes into
    // the caller's list and holds only while that list lives unchanged; it is null when no id
    // fits.
    static const ApplicationDescriptor* find(const QList<ApplicationDescriptor>& list, const QString& id)
    {
        for (const ApplicationDescriptor& d : list) {
            if (d.bundleIdentifier == id)
                return &d;
        }
        return nullptr;
    }
    // Keeps the order of the list, so that the sorting itself can be compared.
    static QStringList ids(const QList<ApplicationDescriptor>& list)
    {
        QStringList result;
        for (const ApplicationDescriptor& d : list)
            result.append(d.bundleIdentifier);
        return result;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Set before anything reads an entry. The three folders rank as home, vendor, system: the
        // user's folder comes before those of XDG_DATA_DIRS, and these count in the order written.
        qputenv("XDG_DATA_HOME", path(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", (path(QStringLiteral("vendor")) + QLatin1Char(':') + path(QStringLiteral("system"))).toUtf8());

        // The user's copy and the system's of one id.
        install(QStringLiteral("home/applications/editor.desktop"), entry("User Editor"));
        // The same relative path gives the same id, "editor", so this copy must lose to the one in
        // home.
        install(QStringLiteral("system/applications/editor.desktop"), entry("System Editor"));
        // An earlier data folder wins over a later one.
        install(QStringLiteral("vendor/applications/viewer.desktop"), entry("Vendor Viewer"));
        install(QStringLiteral("system/applications/viewer.desktop"), entry("System Viewer"));
        // Left out: not displayed, deleted by the user's copy, a missing TryExec, not an application.
        install(QStringLiteral("system/applications/helper.desktop"), entry("Helper", "NoDisplay=true\n"));
        // The StartupWMClass is there for aHiddenEntryIsLeftOutForEveryCaller, which shows that a
        // deleted entry matches no window either.
        install(QStringLiteral("home/applications/removed.desktop"), entry("Removed", "Hidden=true\nStartupWMClass=SovriRemoved\n"));
        install(QStringLiteral("system/applications/removed.desktop"), entry("Removed"));
        install(QStringLiteral("system/applications/absent.desktop"), entry("Absent", "TryExec=/nonexistent/sovri-absent\n"));
        install(QStringLiteral("system/applications/link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\nURL=x\n");
        // Kept: a TryExec that is on PATH, a subfolder's id, a localised name, numbered names.
        install(QStringLiteral("system/applications/shell.desktop"), entry("Shell", "TryExec=sh\n"));
        // The id is the path below applications with the slash turned into a dash:
        // kde/console.desktop becomes "kde-console".
        install(QStringLiteral("system/applications/kde/console.desktop"), entry("Console"));
        // There is no Name for zh_TW or en_US, so those locales have to fall back, to Name[zh] and
        // to the plain Name.
        install(QStringLiteral("system/applications/notes.desktop"),
                entry("Notes", "Name[zh_CN]=笔记\nName[zh]=筆記\nName[de]=Notizen\nIcon=sovri-test-notes\n"));
        // Compared as text, "App 10" would come before "App 2", since 1 sorts before 2; the
        // expected order needs the numbers read as numbers.
        install(QStringLiteral("system/applications/app2.desktop"), entry("App 2"));
        install(QStringLiteral("system/applications/app10.desktop"), entry("App 10"));
        // The names are equal but for case, which leaves the id to decide. The b entry is written
        // first, so the order of writing does not give the expected answer.
        install(QStringLiteral("system/applications/same-b.desktop"), entry("Twin"));
        install(QStringLiteral("system/applications/same-a.desktop"), entry("twin"));
        // Windows are matched by StartupWMClass and by the program their process runs.
        install(QStringLiteral("system/applications/terminal.desktop"), entry("Terminal", "StartupWMClass=SovriTerm\n"));
        // Two ids that differ in case alone: two applications.
        install(QStringLiteral("system/applications/Pair.desktop"), entry("Pair"));
        install(QStringLiteral("system/applications/pair.desktop"), entry("pair"));
        // The space in the name makes quoting necessary wherever the path stands in an Exec line.
        // Being a copy, the program has a path that no other entry names, so a process running it
        // points to "runner" alone.
        m_program = path(QStringLiteral("bin/sovri runner"));
        QVERIFY(fixtures::copySleep(m_program));
        // NoDisplay keeps this entry out of the plain list, yet it must turn up once a window of
        // its program is open. The %F is a field code and no part of the program.
        install(QStringLiteral("system/applications/runner.desktop"),
                "[Desktop Entry]\nType=Application\nName=Runner\nNoDisplay=true\nExec=\"" + m_program.toUtf8() + "\" %F\n");

        // Scripts that wait for a line, each named by one entry through an interpreter.
        for (const char* name : {"a.sh", "b.sh", "c.sh", "d.sh", "e.sh"})
            QVERIFY(fixtures::writeFile(script(name), "#!/bin/sh\nread line\n",
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Never run: it has to exist because canonicalFilePath gives an empty string for a file
        // that is not there.
        QVERIFY(fixtures::writeFile(path(QStringLiteral("scripts/app.jar")), "PK"));
        // Several entries start sh, and only the script tells them apart. e.sh is written above
        // but gets no entry, for the case where nothing may match.
        install(QStringLiteral("system/applications/shell-a.desktop"), startingEntry("Shell A", "sh " + execOf(script("a.sh"))));
        install(QStringLiteral("system/applications/shell-b.desktop"), startingEntry("Shell B", "sh " + execOf(script("b.sh"))));
        // Puts env, an assignment and an option before the script and a field code after it; all
        // of them have to be passed over to reach c.sh.
        install(QStringLiteral("system/applications/shell-c.desktop"),
                startingEntry("Shell C", "env LANG=C sh -e " + execOf(script("c.sh")) + " %U"));
        install(QStringLiteral("system/applications/shell-d.desktop"), startingEntry("Shell D", execOf(script("d.sh"))));
        // Names sh and no script, so it may match only a shell that runs no script file.
        install(QStringLiteral("system/applications/shell-plain.desktop"), startingEntry("Plain Shell", "sh"));

        // One colour all over, so the centre pixel keeps it after scaling. The source is 48 pixels
        // wide while the catalog's icon is expected at 64, so it cannot be the file's bytes passed
        // on.
        QImage icon(48, 48, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        QDir().mkpath(path(QStringLiteral("system/icons/hicolor/48x48/apps")));
        QVERIFY(icon.save(path(QStringLiteral("system/icons/hicolor/48x48/apps/sovri-test-notes.png"))));
        // An icon theme is searched through the folders its index lists; without this file the
        // image above would not count as part of hicolor.
        install(QStringLiteral("system/icons/hicolor/index.theme"),
                "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
    }

    void installedApplicationsFromTheDataFolders()
    {
        // The function stands in for the list of open windows. It gives none, which is why no
        // application may be marked as running further down.
        XdgApplicationCatalog catalog(QLocale(QStringLiteral("zh_CN")), [] { return QList<X11Client>(); });
        // waitFor runs an event loop until the task is done, so the test can stay an ordinary
        // function.
        const QList<ApplicationDescriptor> list = QCoro::waitFor(catalog.applications());

        QCOMPARE(find(list, QStringLiteral("editor"))->name, QStringLiteral("User Editor"));
        // The location of an application is its desktop file, and here it also proves that the
        // copy in home was the one read.
        QCOMPARE(find(list, QStringLiteral("editor"))->bundleURL, std::optional(path(QStringLiteral("home/applications/editor.desktop"))));
        QCOMPARE(find(list, QStringLiteral("viewer"))->name, QStringLiteral("Vendor Viewer"));
        // Each name is left out for its own reason; "runner" is the NoDisplay entry that comes
        // back in runningWindowsAreMatchedToTheirEntries.
        for (const char* left : {"helper", "removed", "absent", "link", "runner"})
            QVERIFY2(!find(list, QString::fromLatin1(left)), left);
        QVERIFY(find(list, QStringLiteral("shell")));
        QVERIFY(find(list, QStringLiteral("kde-console")));
        QCOMPARE(find(list, QStringLiteral("notes"))->name, QStringLiteral("笔记"));
        for (const ApplicationDescriptor& d : list)
            QVERIFY(!d.isRunning);

        // Numbers by value, equal names by id.
        const QStringList order = ids(list);
        QVERIFY(order.indexOf(QStringLiteral("app2")) < order.indexOf(QStringLiteral("app10")));
        // The +1 asks for direct neighbours, a stricter test than order alone.
        QVERIFY(order.indexOf(QStringLiteral("same-a")) + 1 == order.indexOf(QStringLiteral("same-b")));

        // The icon comes from the theme, drawn at 64 by 64.
        const ApplicationDescriptor* notes = find(list, QStringLiteral("notes"));
        QVERIFY(notes->iconData);
        const QImage icon = QImage::fromData(*notes->iconData, "PNG");
        QCOMPARE(icon.size(), QSize(64, 64));
        QCOMPARE(icon.pixelColor(32, 32), QColor(Qt::red));
        QVERIFY(!find(list, QStringLiteral("editor"))->iconData);
    }

    void theNameFollowsTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::newRow("zh_CN") << "zh_CN" << "笔记";
        QTest::newRow("zh_TW falls back to zh") << "zh_TW" << "筆記";
        QTest::newRow("de_DE") << "de_DE" << "Notizen";
        QTest::newRow("en_US") << "en_US" << "Notes";
    }
    // Calls merge directly with no windows, which leaves the locale as the one thing that changes
    // between rows. QTEST compares with the "name" column of the current row.
    void theNameFollowsTheInterfaceLanguage()
    {
        QFETCH(QString, locale);
        const auto merged = XdgApplicationCatalog::merge(installed(), {}, QLocale(locale));
        QTEST(find(merged, QStringLiteral("notes"))->name, "name");
    }

    void runningWindowsAreMatchedToTheirEntries()
    {
        QProcess runner;
        runner.start(m_program, {QStringLiteral("60")});
        QVERIFY(runner.waitForStarted());
        // Each window leaves one way to be recognised. Window 2 has a class no entry knows, so
        // only its process leads to "runner"; window 6 names "shell.desktop", whose suffix is
        // dropped to get the id; window 4 has a process no entry starts and falls back to its
        // class.
        const QList<X11Client> clients{
            {1, std::nullopt, QStringLiteral("sovriterm"), QStringLiteral("SovriTerm"), QStringLiteral("~")},
            {2, runner.processId(), QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("Runner window")},
            {3, qint64(getpid()), QStringLiteral("sovri"), QStringLiteral("Sovri"), QStringLiteral("Sovri")},
            {4, qint64(1), QStringLiteral("unknown"), QStringLiteral("Unknown"), QStringLiteral("?")},
            {5, std::nullopt, QString(), QString(), QStringLiteral("no class")},
            {6, std::nullopt, QStringLiteral("s"), QStringLiteral("S"), QStringLiteral("s"), QStringLiteral("shell.desktop")},
        };
        const auto merged = XdgApplicationCatalog::merge(installed(), clients, QLocale(QStringLiteral("en_US")));
        // Ended only after merge has returned, as the window carries just a process number and the
        // program must be looked up while the process lives.
        runner.kill();
        runner.waitForFinished();

        // Matched by program, by this process, by toolkit id, by StartupWMClass; unmatched by class.
        QCOMPARE(ids(merged).mid(0, 5), fixtures::strings({"runner", "shell", "app.sovri.mac", "terminal", "wmclass.unknown"}));
        // Running applications come first and are sorted by name among themselves: Runner, Shell,
        // Sovri, Terminal, Unknown. The order of the windows does not matter, for the terminal's
        // was given first.
        for (int i = 0; i < 5; ++i)
            QVERIFY(merged.at(i).isRunning);
        // Six windows make five running applications: window 5 has neither class nor process, so
        // nothing can name it and it adds no item.
        QVERIFY(!merged.at(5).isRunning);
        QCOMPARE(find(merged, QStringLiteral("wmclass.unknown"))->name, QStringLiteral("Unknown"));
        // An application known by its class alone has no desktop file to point to.
        QCOMPARE(find(merged, QStringLiteral("wmclass.unknown"))->bundleURL, std::nullopt);
        QCOMPARE(find(merged, QStringLiteral("runner"))->name, QStringLiteral("Runner"));
        QCOMPARE(find(merged, QStringLiteral("app.sovri.mac"))->name, QStringLiteral("Sovri"));
        // The running terminal takes the place of the installed one and is not listed beside it.
        QCOMPARE(ids(merged).count(QStringLiteral("terminal")), 1);
    }

    // A compositor's window (sway's tree, KDE's window management) is named by its app_id, by
    // StartupWMClass, else by its process; an XWayland one as an X11 window of its class.
    void aNativeWindowIsMatchedToItsEntry_data()
    {
        QTest::addColumn<QString>("appId");
        QTest::addColumn<bool>("xwayland");
        QTest::addColumn<QString>("process");  // "runner", "ourselves" or none
        QTest::addColumn<QString>("id");       // none when empty
        const QString none;
        const QString runner = QStringLiteral("runner");
        QTest::newRow("an entry's id") << "notes" << false << none << "notes";
        // Case is ignored when one id alone fits that way.
        QTest::newRow("an entry's id in another case") << "NOTES" << false << none << "notes";
        QTest::newRow("each of two ids that differ in case") << "Pair" << false << none << "Pair";
        QTest::newRow("each of two ids that differ in case, the other") << "pair" << false << none << "pair";
        // Both Pair and pair fit when case is ignored and neither fits exactly, so the answer is
        // none and not a pick between two.
        QTest::newRow("a case two ids share") << "PAIR" << false << none << none;
        QTest::newRow("an entry's StartupWMClass") << "SovriTerm" << false << none << "terminal";
        QTest::newRow("the id of a hidden entry") << "removed" << false << none << none;
        QTest::newRow("an unknown app_id") << "org.example.Unknown" << false << none << none;
        QTest::newRow("an unknown app_id of a process that runs an entry's program")
            << "org.example.Unknown" << false << runner << "runner";
        QTest::newRow("no app_id, a process that runs an entry's program") << "" << false << runner << "runner";
        QTest::newRow("the app_id before the process") << "notes" << false << runner << "notes";
        // The test's own process number outranks an app_id that would otherwise fit "notes".
        QTest::newRow("this process, whatever its app_id") << "notes" << false << "ourselves" << "app.sovri.mac";
        QTest::newRow("XWayland: the class by StartupWMClass") << "SovriTerm" << true << none << "terminal";
        // The same text matches in the first row as an app_id; for an XWayland window it is a
        // class, which is compared with StartupWMClass and not with ids.
        QTest::newRow("XWayland: a class is no desktop-file id") << "notes" << true << none << none;
        QTest::newRow("XWayland: the program of its process") << "X" << true << runner << "runner";
        QTest::newRow("XWayland: this process") << "X" << true << "ourselves" << "app.sovri.mac";
    }
    void aNativeWindowIsMatchedToItsEntry()
    {
        QFETCH(QString, appId);
        QFETCH(bool, xwayland);
        QFETCH(QString, process);
        QFETCH(QString, id);
        QProcess runner;
        NativeWindow window{0, appId, QStringLiteral("title"), xwayland};
        // A row without a process leaves the window as built above, so there only the app_id or
        // class can match.
        if (process == QLatin1String("runner")) {
            runner.start(m_program, {QStringLiteral("60")});
            QVERIFY(runner.waitForStarted());
            window.processIdentifier = qint32(runner.processId());
        } else if (process == QLatin1String("ourselves")) {
            window.processIdentifier = qint32(getpid());
        }
        // The lookup has to run before the kill below. The comparison waits until after it,
        // because a failing QCOMPARE returns at once and would skip the clean-up.
        const auto matched = installed().desktopIdOf(window);
        if (runner.state() != QProcess::NotRunning) {
            runner.kill();
            runner.waitForFinished();
        }
        QCOMPARE(matched, id.isEmpty() ? std::nullopt : std::optional(id));
    }

    // The user's Hidden copy deletes the id: no caller sees it or the system's copy behind it, and a
    // window it would have matched is named by its class. Unlisted (NoDisplay) entries stay.
    void aHiddenEntryIsLeftOutForEveryCaller()
    {
        // Asks the list of entries itself, below the catalog, so the check covers callers that do
        // their own filtering. "helper" shows that NoDisplay is no reason to drop an entry at this
        // level.
        QStringList entryIds;
        for (const XdgApplicationEntry& e : XdgApplicationEntries::all())
            entryIds.append(e.id);
        QVERIFY(!entryIds.contains(QStringLiteral("removed")));
        QVERIFY(entryIds.contains(QStringLiteral("helper")));

        // The class equals the StartupWMClass of the hidden entry, so it would match if that entry
        // were still considered.
        const X11Client window{1, std::nullopt, QStringLiteral("sovriremoved"), QStringLiteral("SovriRemoved"),
                               QStringLiteral("Removed")};
        QCOMPARE(installed().desktopIdOf(window), std::nullopt);
        const auto merged = XdgApplicationCatalog::merge(installed(), {window}, QLocale(QStringLiteral("en_US")));
        QVERIFY(find(merged, QStringLiteral("wmclass.sovriremoved")));
        QVERIFY(!find(merged, QStringLiteral("removed")));
    }

    // A window is matched to the entry that names the program its process runs, past the
    // interpreter: every script run by sh is not the first entry that starts sh.
    void aWindowIsMatchedByTheProgramPastItsInterpreter_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("id");
        const QString sh = QStringLiteral("sh");
        // The entry for a.sh starts sh as well; a match on the interpreter alone could give
        // "shell-a" for this window.
        QTest::newRow("a script after its interpreter") << QStringList{sh, script("b.sh")} << "shell-b";
        QTest::newRow("env and its assignments before the interpreter") << QStringList{sh, script("c.sh")} << "shell-c";
        // The kernel turns this into a run of /bin/sh with the script as its argument, so the
        // process looks like the rows above although its entry names no interpreter.
        QTest::newRow("a script run by its #! line") << QStringList{script("d.sh")} << "shell-d";
        // The text after -c is a command and no file, which leaves sh itself as the program.
        QTest::newRow("the interpreter alone") << QStringList{sh, QStringLiteral("-c"), QStringLiteral("read line")}
                                               << "shell-plain";
        // Must not fall back to "shell-plain": the process runs a script, and no entry names that
        // script.
        QTest::newRow("a script no entry names") << QStringList{sh, script("e.sh")} << QString();
    }
    void aWindowIsMatchedByTheProgramPastItsInterpreter()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, id);
        QProcess process;
        // The scripts read a line from a pipe that nothing is written to, so the process stays
        // alive until it is killed below.
        process.start(command.first(), command.mid(1));
        QVERIFY(process.waitForStarted());
        // Started means exec'ed, but the kernel lays out the new command line a moment later.
        const auto argumentsShown = [pid = process.processId()] {
            // Each argument in cmdline ends in a zero byte, so counting these counts the
            // arguments. A file that cannot be opened gives 0, and the wait below goes on.
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
            return commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll().count('\0') : qsizetype(0);
        };
        // At least, not exactly: "sh b.sh" shows 2 for a command of 2, but d.sh, started by its #!
        // line, shows 2 or more for a command of 1.
        QTRY_VERIFY(argumentsShown() >= command.size());
        const X11Client window{7, process.processId(), QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("t")};
        const auto matched = installed().desktopIdOf(window);
        process.kill();
        process.waitForFinished();
        QCOMPARE(matched, id.isEmpty() ? std::nullopt : std::optional(id));
    }

    void theProgramOfAnExecLine_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("program");
        // Expected paths are canonical, with links resolved, since sh is often a link to another
        // shell and the temporary folder may lie behind a link too.
        const QString a = QFileInfo(script("a.sh")).canonicalFilePath();
        const QString jar = path(QStringLiteral("scripts/app.jar"));
        QTest::newRow("python3 and a script") << QStringLiteral("python3 ") + script("a.sh") << a;
        QTest::newRow("java and a jar") << QStringLiteral("java -jar ") + jar << QFileInfo(jar).canonicalFilePath();
        QTest::newRow("env, assignments, a versioned interpreter, options")
            << QStringLiteral("env A=1 B=2 python3.11 -u ") + script("a.sh") << a;
        // quoteExec is needed for the space in the program's name; unquoted, the path would end at
        // "sovri".
        QTest::newRow("a plain program with field codes")
            << DesktopEntry::quoteExec({m_program}) + QStringLiteral(" %F") << QFileInfo(m_program).canonicalFilePath();
        QTest::newRow("the interpreter alone")
            << QStringLiteral("sh") << QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sh"))).canonicalFilePath();
        // A missing script gives no program at all. Answering with the interpreter would tie the
        // entry to every other python3 process.
        QTest::newRow("a missing script") << QStringLiteral("python3 /nonexistent/sovri-script") << QString();
    }
    void theProgramOfAnExecLine()
    {
        QFETCH(QString, exec);
        QFETCH(QString, program);
        QCOMPARE(LaunchedProgram::ofExec(exec), program.isEmpty() ? std::nullopt : std::optional(program));
    }

    // The index is scanned again when its folders change; the catalog over it follows.
    void aNewEntryIsPickedUpAfterTheChangeSignal_data()
    {
        QTest::addColumn<QString>("existing");  // the folder there before
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("id");
        // In each row the folder in the first column exists before the index is made, and writing
        // the file creates whatever is missing below it. The last row starts without any
        // applications folder, so the change has to be noticed from further up.
        QTest::newRow("in an applications folder") << "home/applications" << "home/applications/fresh.desktop" << "fresh";
        QTest::newRow("in a new subfolder") << "home/applications" << "home/applications/kde/fresh.desktop" << "kde-fresh";
        QTest::newRow("in an applications folder that was not there") << "system" << "system/applications/fresh.desktop" << "fresh";
    }
    void aNewEntryIsPickedUpAfterTheChangeSignal()
    {
        QFETCH(QString, existing);
        QFETCH(QString, file);
        QFETCH(QString, id);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(existing)));
        // Handed to the index and the catalog directly, so the process environment and the shared
        // tree play no part here.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), root.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), root.filePath(QStringLiteral("system")));
        const auto index = XdgApplicationIndex::create(environment);
        // The spy is connected after create has returned, so the first signal must come later,
        // from the event loop that wait runs.
        QSignalSpy changed(index.get(), &XdgApplicationIndex::changed);
        QVERIFY(changed.wait());
        // Shows that the id is absent after the first signal, so finding it later can only come
        // from the new file.
        QVERIFY(!index->snapshot()->entry(id));

        QVERIFY(fixtures::writeFile(root.filePath(file), entry("Fresh")));
        QVERIFY(changed.wait());
        QVERIFY(index->snapshot()->entry(id));
        // Given the same index, the catalog has to show what the second scan found without a
        // signal of its own to wait for.
        XdgApplicationCatalog catalog(QLocale(QStringLiteral("en_US")), [] { return QList<X11Client>(); }, environment, index);
        const QList<ApplicationDescriptor> list = QCoro::waitFor(catalog.applications());
        QVERIFY(find(list, id));
        QCOMPARE(find(list, id)->name, QStringLiteral("Fresh"));
    }
};

// Drawing icons needs a GUI application object, which QTEST_MAIN makes when Qt Gui is linked.
QTEST_MAIN(CatalogTest)
#include "tst_catalog.moc"
