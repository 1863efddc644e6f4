#pragma once

#include "linux/desktop/X11ClientList.h"
#include "linux/desktop/XdgApplicationEntries.h"
#include "linux/wayland/NativeWindows.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <mutex>

class QFileSystemWatcher;

namespace sovri {

// The desktop entries of the XDG data folders, read once and shared by everything that names an
// application (the catalog, context capture, the legacy identity check): scanned off the
// user-interface thread, and scanned again when an applications folder changes (debounced), with
// `changed` after each new scan. The object belongs to the user-interface thread; `snapshot` may
// be called from any.
class XdgApplicationIndex final : public QObject {
    Q_OBJECT

public:
    // The entries at one moment, with their lookups. Immutable once built.
    class Snapshot {
    public:
        Snapshot() = default;
        // `entries` as XdgApplicationEntries::all gives them. Reads the file system (programs).
        explicit Snapshot(QList<XdgApplicationEntry> entries);

        const QList<XdgApplicationEntry>& entries() const { return m_entries; }
        // The winning entry of an id, absent when there is none (or it is Hidden).
        const XdgApplicationEntry* entry(const QString& id) const;
        // The program an entry starts, as LaunchedProgram names it.
        std::optional<QString> program(const QString& id) const;
        // The desktop-file id a client window belongs to: ours for this process's windows, else the
        // id its toolkit names, else the first entry whose StartupWMClass is the window's class or
        // instance, else the first entry whose program the window's process runs. Absent when none.
        std::optional<QString> desktopIdOf(const X11Client& client) const;
        // The same for a window the compositor names: ours for this process's windows; an XWayland
        // one as an X11 window of that class; else the entry whose id is the app_id, else the one
        // entry whose id differs from it only in case, else the first entry whose StartupWMClass is
        // the app_id, else the first entry whose program the window's process runs.
        std::optional<QString> desktopIdOf(const NativeWindow& window) const;
        // The name an id is shown by: its entry's (localised), ours for this program; absent else.
        std::optional<QString> name(const QString& id, const QLocale& locale) const;
        // The icon its entry names, empty without one.
        QString iconName(const QString& id) const;

    private:
        std::optional<QString> idOfWMClass(const QStringList& names) const;
        std::optional<QString> idOfProgramRunBy(qint64 pid) const;

        QList<XdgApplicationEntry> m_entries;
        QHash<QString, qsizetype> m_byId;
        QHash<QString, qsizetype> m_byFoldedId;  // case-folded id → entry, -1 when two share it
        QHash<QString, qsizetype> m_byWMClass;
        QHash<QString, qsizetype> m_byProgram;
        QHash<QString, QString> m_programs;  // id → program
    };

    explicit XdgApplicationIndex(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~XdgApplicationIndex() override;

    // An index that may be let go from any thread: it is deleted on its own.
    static std::shared_ptr<XdgApplicationIndex> create(QProcessEnvironment environment =
                                                           QProcessEnvironment::systemEnvironment());
    // The process's index, the one window lookups of the desktop use: the one set, else one over
    // the process environment made at the first call.
    static std::shared_ptr<XdgApplicationIndex> shared();
    static void setShared(std::shared_ptr<XdgApplicationIndex> index);

    // The latest scan. Before the first one is done, scans on the calling thread (once per
    // process at start-up at most).
    std::shared_ptr<const Snapshot> snapshot();
    const QProcessEnvironment& environment() const { return m_environment; }
    // The folders watched for changes now (for tests).
    QStringList watchedFolders() const;

signals:
    // A new scan is in place.
    void changed();

private:
    void watch(const QStringList& folders);
    void rescan();
    void adopt(std::shared_ptr<const Snapshot> snapshot, QStringList folders);

    const QProcessEnvironment m_environment;
    mutable std::mutex m_mutex;
    std::shared_ptr<const Snapshot> m_snapshot;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_debounce;
    bool m_scanning = false;
    bool m_stale = false;  // a change came while a scan ran
};

}  // namespace sovri
