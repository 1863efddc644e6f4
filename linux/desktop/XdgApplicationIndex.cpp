/*
 * Builds an immutable Snapshot of the desktop entries on a worker thread and swaps it in. rescan()
 * starts the job; adopt() takes its result on the index's own thread, replaces the snapshot,
 * updates the folder watch and emits changed(). A watched folder that changes restarts m_debounce,
 * which leads back to rescan(). The scan flags keep these jobs to one at a time, while m_mutex
 * guards the snapshot pointer alone: whoever holds an older snapshot can go on reading it.
 */
#include "linux/desktop/XdgApplicationIndex.h"

#include "core/storage/ApplicationIdentity.h"
#include "linux/desktop/LaunchedProgram.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <unistd.h>

namespace sovri {

namespace {

// Changes come in bursts (a package installs many files): one scan after they settle.
constexpr int debounceMilliseconds = 250;

// What the worker hands back: the entries and the folders to watch arrive together, so adopt()
// handles both in one step.
struct Scan {
    std::shared_ptr<const XdgApplicationIndex::Snapshot> snapshot;
    QStringList folders;
};

// The applications folders and their subfolders; a data folder without one, to see it appear.
QStringList foldersToWatch(const QProcessEnvironment& environment)
{
    QStringList folders;
    for (const QString& data : XdgApplicationEntries::dataFolders(environment)) {
        const QString applications = data + QStringLiteral("/applications");
        if (!QFileInfo(applications).isDir()) {
            if (QFileInfo(data).isDir())
                folders.append(data);
            continue;
        }
        folders.append(applications);
        // QFileSystemWatcher does not look into subfolders, so each one has to be listed by
        // itself.
        QDirIterator it(applications, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders.append(it.next());
    }
    return folders;
}

std::shared_ptr<const XdgApplicationIndex::Snapshot> scanEntries(const QProcessEnvironment& environment)
{
    return std::make_shared<const XdgApplicationIndex::Snapshot>(XdgApplicationEntries::all(environment));
}

// Guards the pointer in sharedIndex. shared() holds it while creating the index, so two first
// callers cannot make two.
std::mutex sharedMutex;
// Never destroyed: the process's index may be used until the very end.
std::shared_ptr<XdgApplicationIndex>* sharedIndex = new std::shared_ptr<XdgApplicationIndex>;

}  // namespace

XdgApplicationIndex::Snapshot::Snapshot(QList<XdgApplicationEntry> entries)
    : m_entries(std::move(entries))
{
    // The tables store positions in m_entries, which is in search order. Where a class or program
    // occurs more than once, keeping the first insertion lets the earlier entry win.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const XdgApplicationEntry& entry = m_entries.at(i);
        m_byId.insert(entry.id, i);
        const QString folded = entry.id.toCaseFolded();
        // With "Foo" and "foo" the second insertion replaces the position by -1. The key stays, so
        // a third spelling finds it and stores -1 again.
        m_byFoldedId.insert(folded, m_byFoldedId.contains(folded) ? -1 : i);
        if (const auto wmClass = entry.entry.string(QStringLiteral("StartupWMClass")); wmClass && !wmClass->isEmpty()) {
            if (!m_byWMClass.contains(*wmClass))
                m_byWMClass.insert(*wmClass, i);
        }
        if (const auto exec = entry.entry.string(QStringLiteral("Exec"))) {
            // An Exec that yields no program leaves the entry out of both program tables; it can
            // still be found by id or class.
            if (const auto program = LaunchedProgram::ofExec(*exec)) {
                m_programs.insert(entry.id, *program);
                if (!m_byProgram.contains(*program))
                    m_byProgram.insert(*program, i);
            }
        }
    }
}

const XdgApplicationEntry* XdgApplicationIndex::Snapshot::entry(const QString& id) const
{
    const auto found = m_byId.constFind(id);
    // The pointer leads into m_entries, so the caller must keep the snapshot alive while using it.
    return found == m_byId.constEnd() ? nullptr : &m_entries.at(*found);
}

std::optional<QString> XdgApplicationIndex::Snapshot::program(const QString& id) const
{
    const auto found = m_programs.constFind(id);
    if (found == m_programs.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> XdgApplicationIndex::Snapshot::idOfWMClass(const QStringList& names) const
{
    // The lowest position among all names wins, not the first name that matches: if the class
    // leads to entry 7 and the instance to entry 3, the answer is entry 3.
    qsizetype matched = -1;
    for (const QString& name : names) {
        if (const auto found = m_byWMClass.constFind(name); !name.isEmpty() && found != m_byWMClass.constEnd())
            matched = matched < 0 ? *found : std::min(matched, *found);
    }
    if (matched < 0)
        return std::nullopt;
    return m_entries.at(matched).id;
}

std::optional<QString> XdgApplicationIndex::Snapshot::idOfProgramRunBy(qint64 pid) const
{
    if (pid <= 0 || m_byProgram.isEmpty())
        return std::nullopt;
    const auto running = LaunchedProgram::ofProcess(pid);
    if (!running)
        return std::nullopt;
    if (const auto found = m_byProgram.constFind(*running); found != m_byProgram.constEnd())
        return m_entries.at(*found).id;
    return std::nullopt;
}

std::optional<QString> XdgApplicationIndex::Snapshot::desktopIdOf(const X11Client& client) const
{
    if (client.pid && *client.pid == qint64(getpid()))
        return ApplicationIdentity::bundleIdentifier;
    if (!client.applicationId.isEmpty()) {
        // The toolkit's id is returned without checking that an entry has it, so name() may still
        // find nothing for it. The 8 characters cut off are ".desktop".
        QString id = client.applicationId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        return id;
    }
    if (auto id = idOfWMClass({client.className, client.instanceName}))
        return id;
    if (!client.pid)
        return std::nullopt;
    return idOfProgramRunBy(*client.pid);
}

std::optional<QString> XdgApplicationIndex::Snapshot::desktopIdOf(const NativeWindow& window) const
{
    if (window.xwayland) {
        // The compositor gives an X11 window's class, not its instance or toolkit id.
        X11Client client;
        // A process number of zero or less becomes absent, which ends the lookup after the class
        // test. applicationId stays empty, so the class is what gets tried first.
        client.pid = window.processIdentifier > 0 ? std::optional<qint64>(window.processIdentifier) : std::nullopt;
        client.className = window.appId;
        return desktopIdOf(client);
    }
    if (window.processIdentifier == qint64(getpid()))
        return ApplicationIdentity::bundleIdentifier;
    if (!window.appId.isEmpty()) {
        // The exact id goes before the folded one: with "Foo" and "foo" both present, "Foo" finds
        // its own entry, while "FOO" meets -1 and falls through to the class test.
        if (m_byId.contains(window.appId))
            return window.appId;
        // Only an unambiguous fold: two ids that differ in case alone are two applications.
        if (const qsizetype found = m_byFoldedId.value(window.appId.toCaseFolded(), -1); found >= 0)
            return m_entries.at(found).id;
        if (auto id = idOfWMClass({window.appId}))
            return id;
    }
    return idOfProgramRunBy(window.processIdentifier);
}

std::optional<QString> XdgApplicationIndex::Snapshot::name(const QString& id, const QLocale& locale) const
{
    // An entry without a name is shown by its id. The built-in display name serves only when our
    // own id has no entry.
    if (const XdgApplicationEntry* found = entry(id))
        return found->entry.localeString(QStringLiteral("Name"), locale).value_or(id);
    if (id == ApplicationIdentity::bundleIdentifier)
        return ApplicationIdentity::displayName;
    return std::nullopt;
}

QString XdgApplicationIndex::Snapshot::iconName(const QString& id) const
{
    const XdgApplicationEntry* found = entry(id);
    return found ? found->entry.string(QStringLiteral("Icon")).value_or(QString()) : QString();
}

XdgApplicationIndex::XdgApplicationIndex(QProcessEnvironment environment)
    : m_environment(std::move(environment)),
      m_debounce(this)
{
    // start() on a running single-shot timer begins the interval again, so the scan comes 250 ms
    // after the last change of a burst.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounceMilliseconds);
    connect(&m_debounce, &QTimer::timeout, this, &XdgApplicationIndex::rescan);
    rescan();
}

XdgApplicationIndex::~XdgApplicationIndex() = default;

std::shared_ptr<XdgApplicationIndex> XdgApplicationIndex::create(QProcessEnvironment environment)
{
    auto* index = new XdgApplicationIndex(std::move(environment));
    // Its scans and folder watch are handed to the user-interface thread.
    if (QCoreApplication* application = QCoreApplication::instance(); application && index->thread() != application->thread())
        index->moveToThread(application->thread());
    // A QObject with timers and children must be destroyed in its own thread. From any other
    // thread deleteLater() passes the deletion to that thread's event loop.
    return std::shared_ptr<XdgApplicationIndex>(index, [](XdgApplicationIndex* object) {
        if (object->thread() == QThread::currentThread())
            delete object;
        else
            object->deleteLater();
    });
}

std::shared_ptr<XdgApplicationIndex> XdgApplicationIndex::shared()
{
    std::lock_guard lock(sharedMutex);
    if (!*sharedIndex)
        *sharedIndex = create();
    return *sharedIndex;
}

void XdgApplicationIndex::setShared(std::shared_ptr<XdgApplicationIndex> index)
{
    std::lock_guard lock(sharedMutex);
    // The former index leaves in the parameter, which is released after the lock, so its
    // destructor does not run under sharedMutex.
    sharedIndex->swap(index);
}

std::shared_ptr<const XdgApplicationIndex::Snapshot> XdgApplicationIndex::snapshot()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_snapshot)
            return m_snapshot;
    }
    // Scanned without the lock, so that adopt() and other callers are not held up meanwhile.
    // Several early callers may each scan; the check below keeps whichever result was stored
    // first.
    auto scanned = scanEntries(m_environment);
    std::lock_guard lock(m_mutex);
    if (!m_snapshot)
        m_snapshot = std::move(scanned);
    return m_snapshot;
}

QStringList XdgApplicationIndex::watchedFolders() const
{
    return m_watcher ? m_watcher->directories() : QStringList();
}

void XdgApplicationIndex::rescan()
{
    // Any number of requests during a scan leave one mark, and adopt() answers them with a single
    // further scan.
    if (m_scanning) {
        m_stale = true;
        return;
    }
    m_scanning = true;
    m_stale = false;
    auto* watcher = new QFutureWatcher<Scan>(this);
    // Connected before setFuture(), so that even a very short job cannot finish unheard.
    connect(watcher, &QFutureWatcher<Scan>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Scan scan = watcher->result();
        adopt(std::move(scan.snapshot), std::move(scan.folders));
    });
    // The job gets its own copy and does not capture the index, so it can outlive it.
    const QProcessEnvironment environment = m_environment;
    // The folder list first: a file that lands between the two is seen by the next scan.
    watcher->setFuture(QtConcurrent::run([environment] {
        QStringList folders = foldersToWatch(environment);
        return Scan{scanEntries(environment), std::move(folders)};
    }));
}

void XdgApplicationIndex::adopt(std::shared_ptr<const Snapshot> snapshot, QStringList folders)
{
    // Cleared before the rescan() below, which would otherwise just set m_stale again and start
    // nothing.
    m_scanning = false;
    {
        std::lock_guard lock(m_mutex);
        m_snapshot = std::move(snapshot);
    }
    watch(folders);
    if (m_stale)
        rescan();
    // Emitted with m_mutex released, so a slot may call snapshot() directly. It also comes when
    // another scan has just been started, since this one's result is already in place.
    emit changed();
}

void XdgApplicationIndex::watch(const QStringList& folders)
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_debounce.start(); });
    }
    // Only the differences are applied, so folders that stay are watched without a gap. The
    // watcher drops a deleted folder by itself; if it has been created again, it shows up here as
    // new.
    const QStringList watched = m_watcher->directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!folders.contains(folder))
            gone.append(folder);
    }
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    QStringList added;
    for (const QString& folder : folders) {
        if (!watched.contains(folder))
            added.append(folder);
    }
    if (!added.isEmpty())
        m_watcher->addPaths(added);
}

}  // namespace sovri
