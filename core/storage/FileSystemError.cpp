/*
 * Builds an error's text from its number and path, once for what() and again in description().
 */
#include "core/storage/FileSystemError.h"

#include <system_error>

namespace sovri {

namespace {

QString systemText(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

}  // namespace

// Base classes are initialised first, so what() is composed before `path` is moved into m_path.
FileSystemError::FileSystemError(int errorNumber, QString path)
    : std::runtime_error((systemText(errorNumber) + QStringLiteral(": ") + path).toStdString()),
      m_errorNumber(errorNumber),
      m_path(std::move(path))
{
}

QString FileSystemError::description() const { return systemText(m_errorNumber) + QStringLiteral(": ") + m_path; }

}  // namespace sovri
