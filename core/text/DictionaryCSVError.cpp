/*
 * Gives the CSV import error its fixed name, which also serves as what(), and its translated text.
 */
#include "core/text/DictionaryCSVError.h"

#include <QCoreApplication>
#include <QHashFunctions>

namespace sovri {

namespace {
const char *kindText(DictionaryCSVError::Kind kind)
{
    switch (kind) {
    case DictionaryCSVError::Kind::emptyFile:
        return "emptyFile";
    case DictionaryCSVError::Kind::noEntries:
        return "noEntries";
    }
    // Reached only by a value outside the enum; a null pointer here would break the
    // std::runtime_error constructor.
    return "noEntries";
}
} // namespace

DictionaryCSVError::DictionaryCSVError(Kind kind)
    : std::runtime_error(kindText(kind))
    , m_kind(kind)
{
}

QString DictionaryCSVError::kindName() const
{
    return QString::fromLatin1(kindText(m_kind));
}

QString DictionaryCSVError::description() const
{
    switch (m_kind) {
    case Kind::emptyFile:
        return QCoreApplication::translate("Localizable", "CSV 文件为空");
    case Kind::noEntries:
        return QCoreApplication::translate("Localizable", "CSV 文件中没有可导入的词条");
    }
    return {};
}

size_t qHash(const DictionaryCSVError &error, size_t seed)
{
    // Hashes the kind alone, matching operator==. The leading :: is needed because the overloads
    // in sovri hide Qt's own for int.
    return ::qHash(int(error.kind()), seed);
}

} // namespace sovri
