#pragma once

#include "core/async/SerialExecutor.h"
#include "core/model/Json.h"
#include "core/storage/documents/CoordinatedFile.h"
#include "core/storage/documents/DocumentStoreError.h"
#include "core/storage/documents/FileFingerprint.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace sovri {

// A value and the store revision it was read at.
template<typename T> struct DocumentSnapshot {
    T value;
    quint64 revision = 0;
};

// Keeps one value in one JSON document: whole-document reads and writes, a conditional write, and
// read-modify-write, each coordinated with other processes through the file's lock. The revision
// moves by one whenever the store sees the file different from how it last saw it, whoever
// changed it, which lets a caller cache a value and write only when nothing moved meanwhile.
//
// A serial actor: every operation runs on the store's own executor, one at a time; its file work
// is synchronous within the operation. No value is cached: every read goes to the file.
template<typename T> class JSONDocumentStore {
public:
    using Fallback = std::function<T()>;
    using Body = std::function<void(T&)>;
    // Must give the bytes of json::encodeDocument; runs on the store's executor only.
    using Encoder = std::function<QByteArray(const T&)>;

    // Touches no file. `filePermissions` (for example 0600) is set on the file before every read
    // and after every write; absent leaves the mode alone (new files are owner-only regardless).
    // `encoder` replaces json::encodeDocument, for a caller that can encode faster.
    JSONDocumentStore(QString path, Fallback fallback, std::optional<int> filePermissions = std::nullopt,
                      Encoder encoder = {})
        : m_file(std::move(path), filePermissions), m_fallback(std::move(fallback)), m_encoder(std::move(encoder))
    {
    }

    const QString& path() const { return m_file.path(); }

    // The document's value, or the fallback when there is no file (nothing is written then).
    QCoro::Task<DocumentSnapshot<T>> readSnapshot()
    {
        co_return co_await m_executor.run([this] { return readSnapshotNow(); });
    }

    QCoro::Task<T> read()
    {
        DocumentSnapshot<T> snapshot = co_await readSnapshot();
        co_return std::move(snapshot.value);
    }

    // Whether `revision` is the store's and the file is still as last seen (one attribute query).
    QCoro::Task<bool> isCurrent(quint64 revision)
    {
        co_return co_await m_executor.run([this, revision] {
            if (revision != m_revision)
                return false;
            observe(m_file.fingerprint());
            return revision == m_revision;
        });
    }

    // Replaces the document; returns the revision after the write.
    QCoro::Task<quint64> write(T value)
    {
        co_return co_await m_executor.run([this, &value] {
            m_file.createParentFolder();
            const QByteArray bytes = encodeNow(value);
            const CoordinatedFile::Lock lock(m_file, CoordinatedFile::Access::writing);
            m_file.writeAtomically(bytes);
            m_file.applyPermissions();
            observe(m_file.fingerprint());
            return m_revision;
        });
    }

    // Replaces the document only when the store is still at `ifRevision` and the file is as the
    // store last saw it; absent when it was not written. A store that has never looked at the file
    // writes nothing: it cannot know what it would replace.
    QCoro::Task<std::optional<quint64>> write(T value, quint64 ifRevision)
    {
        co_return co_await m_executor.run([this, &value, ifRevision]() -> std::optional<quint64> {
            if (ifRevision != m_revision || !m_observed)
                return std::nullopt;
            m_file.createParentFolder();
            const QByteArray bytes = encodeNow(value);
            {
                const CoordinatedFile::Lock lock(m_file, CoordinatedFile::Access::writing);
                if (m_file.fingerprint() == *m_observed) {
                    m_file.writeAtomically(bytes);
                    m_file.applyPermissions();
                    observe(m_file.fingerprint());
                    return m_revision;
                }
            }
            observe(m_file.fingerprint());
            return std::nullopt;
        });
    }

    // Reads (or takes the fallback), runs `body`, and writes the result, all under one exclusive
    // lock. Always rewrites, even when the body changed nothing; an error from the body writes
    // nothing.
    QCoro::Task<DocumentSnapshot<T>> mutate(Body body)
    {
        co_return co_await m_executor.run([this, &body] {
            m_file.createParentFolder();
            const CoordinatedFile::Lock lock(m_file, CoordinatedFile::Access::writing);
            m_file.applyPermissions();
            T value = m_file.fingerprint().exists ? decodeNow(m_file.readAll()) : m_fallback();
            body(value);
            m_file.writeAtomically(encodeNow(value));
            m_file.applyPermissions();
            observe(m_file.fingerprint());
            return DocumentSnapshot<T>{std::move(value), m_revision};
        });
    }

    // When the document exists and does not decode, renames it aside (see
    // CoordinatedFile::moveAside) so that the next write cannot destroy it; returns where it went.
    // A document that decodes by now, or is gone, is left alone.
    QCoro::Task<std::optional<QString>> moveAsideIfUndecodable()
    {
        co_return co_await m_executor.run([this]() -> std::optional<QString> {
            const CoordinatedFile::Lock lock(m_file, CoordinatedFile::Access::writing);
            if (!m_file.fingerprint().exists)
                return std::nullopt;
            try {
                decodeNow(m_file.readAll());
                return std::nullopt;
            } catch (const DocumentStoreError& error) {
                if (!error.isDecodingFailure())
                    throw;
            }
            QString target = m_file.moveAside();
            observe(m_file.fingerprint());
            return target;
        });
    }

private:
    DocumentSnapshot<T> readSnapshotNow()
    {
        m_file.applyPermissions();
        const CoordinatedFile::Lock lock(m_file, CoordinatedFile::Access::reading);
        const FileFingerprint fingerprint = m_file.fingerprint();
        T value = fingerprint.exists ? decodeNow(m_file.readAll()) : m_fallback();
        observe(fingerprint);
        return DocumentSnapshot<T>{std::move(value), m_revision};
    }

    // The first observation never moves the revision; each later different one moves it by one.
    void observe(const FileFingerprint& fingerprint)
    {
        if (m_observed && *m_observed != fingerprint)
            ++m_revision;  // unsigned: wraps at the limit
        m_observed = fingerprint;
    }

    T decodeNow(const QByteArray& bytes) const
    {
        try {
            return json::decodeDocument<T>(bytes);
        } catch (const json::DecodingError& error) {
            throw DocumentStoreError(DocumentStoreError::Kind::decoding, m_file.path(), error.description());
        }
    }

    QByteArray encodeNow(const T& value) const
    {
        try {
            return m_encoder ? m_encoder(value) : json::encodeDocument(value);
        } catch (const json::EncodingError& error) {
            throw DocumentStoreError(DocumentStoreError::Kind::encoding, m_file.path(),
                                     QString::fromStdString(error.what()));
        }
    }

    CoordinatedFile m_file;
    Fallback m_fallback;
    Encoder m_encoder;
    quint64 m_revision = 0;
    std::optional<FileFingerprint> m_observed;
    SerialExecutor m_executor{QStringLiteral("document-store")};
};

}  // namespace sovri
