// Disks and folders that refuse a write, as root sees them: permission bits stop none of root's
// writes, so a full disk is a small tmpfs and a read-only folder a read-only bind mount, both in the
// program's own mount namespace, and a lock the program may not open is tried by a child that has
// dropped to an unprivileged user. Each write must fail with an error that names the file and
// says what was kept, and leave the previous document as it was.

#include "core/storage/repositories/FileHistoryRepository.h"
#include "core/storage/repositories/FilePreferencesRepository.h"
#include "core/storage/secrets/InMemorySecretStore.h"
#include "tests/support/Settle.h"
#include "storage/StorageFixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

using namespace sovri;
using namespace fixtures;

namespace {

enum class Fault { diskFull, readOnlyFolder, documentIsAFolder, lockNotOpenable };

// Why the program has no mount namespace of its own; empty when it has one.
QString namespaceFailure = QStringLiteral("not set up");

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString systemError() { return QString::fromLocal8Bit(::strerror(errno)); }

// A mount that is taken away again when the scope ends.
class ScopedMount {
public:
    ScopedMount() = default;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount() { release(); }

    // A tmpfs of `size` at the folder.
    QString mountTmpfs(const QString& folder, const QByteArray& size)
    {
        const QByteArray options = "size=" + size + ",mode=0700";
        if (::mount("tmpfs", native(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            return QStringLiteral("tmpfs: ") + systemError();
        m_points << folder;
        return QString();
    }
    // The folder over itself, read-only.
    QString bindReadOnly(const QString& folder)
    {
        if (::mount(native(folder).constData(), native(folder).constData(), nullptr, MS_BIND, nullptr) != 0)
            return QStringLiteral("bind: ") + systemError();
        m_points << folder;
        if (::mount(nullptr, native(folder).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return QStringLiteral("read-only remount: ") + systemError();
        return QString();
    }
    void release()
    {
        while (!m_points.isEmpty())
            ::umount2(native(m_points.takeLast()).constData(), MNT_DETACH);
    }

private:
    QStringList m_points;
};

// Fills the file system of `folder` until it has no byte left.
void fillUp(const QString& folder)
{
    const int descriptor = ::open(native(folder + QStringLiteral("/filler")).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(descriptor >= 0);
    const QByteArray block(4096, 'x');
    while (::write(descriptor, block.constData(), size_t(block.size())) > 0) {
    }
    QCOMPARE(errno, ENOSPC);
    for (int single = 1; ::write(descriptor, "x", 1) == 1; ++single) {
    }
    ::close(descriptor);
}

struct Outcome {
    bool saved = false;
    int errorNumber = 0;
    QString description;
};

Outcome save(const QString& document, int n)
{
    Outcome outcome;
    try {
        if (document.endsWith(QLatin1String("preferences.json"))) {
            FilePreferencesRepository repository(document, std::make_shared<InMemorySecretStore>());
            UserPreferences preferences;
            preferences.showInDock = n % 2 == 0;
            awaitTask(repository.save(std::move(preferences)));
        } else {
            FileHistoryRepository repository(document);
            awaitTask(repository.save(historyEntry(n, 1'700'000'000 + n, QString(20'000, QLatin1Char('w')))));
        }
        outcome.saved = true;
    } catch (const DocumentStoreError& error) {
        outcome.errorNumber = error.errorNumber();
        outcome.description = error.description();
    }
    return outcome;
}

// A save in a child that runs as `nobody`; the error's description comes back through a pipe.
Outcome saveAsUnprivilegedUser(const QString& document, int n)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const Outcome outcome = save(document, n);
        const QByteArray text = QByteArray::number(outcome.saved) + ' ' + QByteArray::number(outcome.errorNumber)
                                + ' ' + outcome.description.toUtf8();
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], text.constData(), size_t(text.size()));
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray text;
    char buffer[1024];
    for (ssize_t count; (count = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, count);
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    Outcome outcome;
    outcome.saved = text.startsWith("1 ");
    outcome.errorNumber = text.split(' ').value(1).toInt();
    outcome.description = QString::fromUtf8(text.mid(text.indexOf(' ', 2) + 1));
    return outcome;
}

}  // namespace

Q_DECLARE_METATYPE(Fault)

class StorageFaultsTest : public QObject {
    Q_OBJECT

public:
    // Before any thread starts, so that every thread of the program shares the namespace.
    static void initMain()
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            namespaceFailure = QStringLiteral("no private mount namespace (unshare: %1)").arg(systemError());
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            namespaceFailure = QStringLiteral("mounts cannot be made private: %1").arg(systemError());
        } else {
            namespaceFailure.clear();
        }
    }

private:
    QTemporaryDir m_dir;

private slots:
    void refusedWritesKeepThePreviousDocument_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("errorNumber");
        QTest::addColumn<QString>("namedFile");  // the file the error begins with
        QTest::newRow("disk full") << Fault::diskFull << "history.json" << ENOSPC << "history.json";
        QTest::newRow("read-only folder") << Fault::readOnlyFolder << "history.json" << EROFS << "history.json.lock";
        QTest::newRow("read-only folder, preferences") << Fault::readOnlyFolder << "preferences.json" << EROFS
                                                       << "preferences.json.lock";
        QTest::newRow("document is a folder") << Fault::documentIsAFolder << "preferences.json" << EISDIR
                                              << "preferences.json";
        QTest::newRow("lock not openable") << Fault::lockNotOpenable << "history.json" << EACCES << "history.json.lock";
    }
    void refusedWritesKeepThePreviousDocument()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, document);
        QFETCH(int, errorNumber);
        QFETCH(QString, namedFile);
        const bool needsNamespace = fault == Fault::diskFull || fault == Fault::readOnlyFolder;
        if (needsNamespace && !namespaceFailure.isEmpty())
            QSKIP(qPrintable(namespaceFailure + QStringLiteral(": this fault cannot be set up here")));
        if (fault == Fault::lockNotOpenable && ::geteuid() != 0)
            QSKIP("dropping to another user needs root");

        const QString root = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        QVERIFY(QDir().mkpath(root));
        ScopedMount mounts;
        if (fault == Fault::diskFull)
            QCOMPARE(mounts.mountTmpfs(root, "64k"), QString());
        const QString path = root + QLatin1Char('/') + document;
        QVERIFY(save(path, 1).saved);
        const QByteArray previous = contents(path);

        switch (fault) {
        case Fault::diskFull:
            fillUp(root);
            break;
        case Fault::readOnlyFolder:
            QCOMPARE(mounts.bindReadOnly(root), QString());
            break;
        case Fault::documentIsAFolder:
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
            break;
        case Fault::lockNotOpenable:
            // The folder and the document are the user's; the lock is root's alone.
            QCOMPARE(::chmod(native(m_dir.path()).constData(), 0711), 0);
            for (const QString& item : {root, path})
                QCOMPARE(::chown(native(item).constData(), 65534, 65534), 0);
            QCOMPARE(::chown(native(path + QStringLiteral(".lock")).constData(), 0, 0), 0);
            break;
        }

        const Outcome outcome = fault == Fault::lockNotOpenable ? saveAsUnprivilegedUser(path, 2) : save(path, 2);
        QVERIFY(!outcome.saved);
        qInfo("%s", qPrintable(outcome.description));
        QCOMPARE(outcome.errorNumber, errorNumber);
        QVERIFY2(outcome.description.startsWith(namedFile + QStringLiteral(": ")), qPrintable(outcome.description));
        const QString kept = fault == Fault::documentIsAFolder ? QStringLiteral("（%1 未被写入）").arg(document)
                                                               : QStringLiteral("（%1 未被改动，仍是上一次保存的内容）").arg(document);
        QVERIFY2(outcome.description.endsWith(kept), qPrintable(outcome.description));

        if (fault == Fault::documentIsAFolder) {
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        } else {
            QCOMPARE(contents(path), previous);
        }
        QCOMPARE(QDir(root).entryList({QStringLiteral(".*.tmp-*")}, QDir::Hidden | QDir::Files), QStringList());
        if (fault == Fault::readOnlyFolder) {
            // Reading goes on from a folder that cannot be written.
            if (document == QLatin1String("history.json"))
                QCOMPARE(awaitTask(FileHistoryRepository(path).entries()).size(), 1);
            else
                QCOMPARE(awaitTask(FilePreferencesRepository(path, std::make_shared<InMemorySecretStore>()).load()).showInDock,
                         false);
        }
        mounts.release();
    }
};

QTEST_GUILESS_MAIN(StorageFaultsTest)
#include "tst_faults.moc"
