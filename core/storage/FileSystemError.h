#pragma once

#include "core/model/UserFacingError.h"

#include <QString>

#include <stdexcept>

namespace sovri {

// A failed system call on a file or folder, passed on unchanged: the error number and the path it
// concerned. Its description is the system's own text for the error, followed by the path.
class FileSystemError : public std::runtime_error, public UserFacingError {
public:
    FileSystemError(int errorNumber, QString path);

    int errorNumber() const { return m_errorNumber; }
    const QString& path() const { return m_path; }
    static QString kindName() { return QStringLiteral("fileSystem"); }
    QString description() const;
    QString errorDescription() const override { return description(); }

private:
    int m_errorNumber;
    QString m_path;
};

}  // namespace sovri
