#pragma once

#include "core/model/UserFacingError.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace sovri {

// A failure of a document store: the file system's, the lock's, the encoder's or the decoder's,
// passed on with the file it concerns. The store adds no wording of its own beyond naming the file.
class DocumentStoreError : public std::runtime_error, public UserFacingError {
public:
    // `conflict`: the document kept changing under a conditional write until the caller gave up.
    enum class Kind { read, write, permissions, folder, lock, encoding, decoding, moveAside, conflict };

    // For a failed system call: the error number gives the platform's own text.
    static DocumentStoreError fromErrno(Kind kind, const QString& path, int errorNumber);
    DocumentStoreError(Kind kind, QString path, QString detail);

    Kind kind() const { return m_kind; }
    QString kindName() const;
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }
    int errorNumber() const { return m_errorNumber; }
    bool isDecodingFailure() const { return m_kind == Kind::decoding; }

    // Where an undecodable document was moved so that a later write cannot destroy it.
    const std::optional<QString>& movedAsidePath() const { return m_movedAsidePath; }
    void setMovedAsidePath(const QString& path) { m_movedAsidePath = path; }

    // For a write that failed before its rename: the document it left as it was, and whether a
    // version of it existed, so that the text can say what was kept.
    struct UnchangedDocument {
        QString path;
        bool existed = false;
    };
    const std::optional<UnchangedDocument>& unchangedDocument() const { return m_unchangedDocument; }
    void setUnchangedDocument(UnchangedDocument document) { m_unchangedDocument = std::move(document); }

    // "history.json: <detail>", with where the original went when it was moved aside, or which
    // document was kept as it was.
    QString description() const;
    QString errorDescription() const override { return description(); }

private:
    Kind m_kind;
    QString m_path;
    QString m_detail;
    int m_errorNumber = 0;
    std::optional<QString> m_movedAsidePath;
    std::optional<UnchangedDocument> m_unchangedDocument;
};

}  // namespace sovri
