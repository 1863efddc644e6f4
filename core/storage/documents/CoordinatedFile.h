#pragma once

#include "core/storage/documents/DocumentStoreError.h"
#include "core/storage/documents/FileFingerprint.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sovri {

// The file layer under a document store: an advisory lock shared with every other process that
// keeps the same document, fingerprints, reading, atomic owner-only writing and the file mode.
//
// The lock is an flock on "<document>.lock" beside the document: shared while reading, exclusive
// while writing, so that a conditional write compares and replaces under one exclusion. Readers
// that do not take the lock still see whole documents, since every write is a rename.
class CoordinatedFile {
public:
    enum class Access { reading, writing };

    // Holds the lock for its lifetime. A reader finding no lock file takes none and creates none:
    // no coordinated writer has run yet, and reading must not leave files behind. Nor does one
    // whose user may not open the lock file: every write is a rename, so it still reads whole
    // documents. A failure to take the writing lock says that the document was left as it was.
    class Lock {
    public:
        Lock(const CoordinatedFile& file, Access access);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int m_descriptor = -1;
    };

    // `permissions` is applied to an existing file before every read and after every write; new
    // files are always created owner-only, whatever it says.
    CoordinatedFile(QString path, std::optional<int> permissions);

    const QString& path() const { return m_path; }
    QString lockPath() const { return m_path + QStringLiteral(".lock"); }

    // The missing-file fingerprint when nothing is at the path; any other failure throws.
    FileFingerprint fingerprint() const;
    // Sets the configured mode on an existing file when it differs (a chmod moves the change time,
    // so an unneeded one would look like a change of the document). A missing file is no error.
    void applyPermissions() const;
    // The whole file; throws when it cannot be read (a missing file included).
    QByteArray readAll() const;
    // Creates the parent folder and any missing ancestors, owner-only.
    void createParentFolder() const;
    // A temporary file beside the document, made owner-only before any byte is written, filled,
    // synced and renamed over the document; the folder is synced after. The old file stays intact
    // on any failure, and the error says so. Once renamed the document is replaced: a folder that
    // cannot be synced after that is logged as a warning, not thrown. The caller holds the
    // writing lock, so the temporaries that crashed writers left are removed first.
    void writeAtomically(const QByteArray& bytes) const;
    // Renames the document to "<document>.unreadable-<UTC stamp>" (a counter added when taken),
    // never replacing anything, also where the file system lacks RENAME_NOREPLACE; returns the new
    // path.
    QString moveAside() const;

private:
    QString temporaryPrefix() const;
    void removeLeftoverTemporaries() const;
    void replaceThroughTemporary(const QByteArray& bytes) const;
    // Tells the error that the document was left as it was (and whether it existed).
    void markUnchanged(DocumentStoreError& error) const;

    QString m_path;
    std::optional<int> m_permissions;
};

}  // namespace sovri
