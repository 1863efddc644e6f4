#include "core/storage/documents/DocumentStoreError.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstring>

namespace sovri {

DocumentStoreError DocumentStoreError::fromErrno(Kind kind, const QString& path, int errorNumber)
{
    char buffer[256] = {};
    // The GNU variant returns the text, which may or may not live in the buffer.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    DocumentStoreError error(kind, path, QString::fromLocal8Bit(text));
    error.m_errorNumber = errorNumber;
    return error;
}

DocumentStoreError::DocumentStoreError(Kind kind, QString path, QString detail)
    : std::runtime_error((QFileInfo(path).fileName() + QStringLiteral(": ") + detail).toStdString()),
      m_kind(kind),
      m_path(std::move(path)),
      m_detail(std::move(detail))
{
}

QString DocumentStoreError::kindName() const
{
    switch (m_kind) {
    case Kind::read: return QStringLiteral("read");
    case Kind::write: return QStringLiteral("write");
    case Kind::permissions: return QStringLiteral("permissions");
    case Kind::folder: return QStringLiteral("folder");
    case Kind::lock: return QStringLiteral("lock");
    case Kind::encoding: return QStringLiteral("encoding");
    case Kind::decoding: return QStringLiteral("decoding");
    case Kind::moveAside: return QStringLiteral("moveAside");
    case Kind::conflict: return QStringLiteral("conflict");
    }
    return QString();
}

QString DocumentStoreError::description() const
{
    QString text = QFileInfo(m_path).fileName() + QStringLiteral(": ") + m_detail;
    if (m_movedAsidePath) {
        text += QCoreApplication::translate("Localizable", "（原文件已移至 %1）")
                    .arg(*m_movedAsidePath);
    }
    if (m_unchangedDocument) {
        const QString name = QFileInfo(m_unchangedDocument->path).fileName();
        text += m_unchangedDocument->existed
                    ? QCoreApplication::translate("Localizable", "（%1 未被改动，仍是上一次保存的内容）").arg(name)
                    : QCoreApplication::translate("Localizable", "（%1 未被写入）").arg(name);
    }
    return text;
}

}  // namespace sovri
