/*
 * Carries a secret store failure as a kind plus a detail text, and renders the kind either as a
 * fixed name or as a translated sentence ending in the detail.
 */
#include "core/storage/secrets/SecretStore.h"

#include <QCoreApplication>

namespace sovri {

// The base class is initialised before the members, so what() copies the detail before it is moved
// away.
SecretStoreError::SecretStoreError(Kind kind, QString detail)
    : std::runtime_error(detail.toStdString()), m_kind(kind), m_detail(std::move(detail))
{
}

QString SecretStoreError::kindName() const
{
    switch (m_kind) {
    case Kind::unavailable: return QStringLiteral("unavailable");
    case Kind::accessDenied: return QStringLiteral("accessDenied");
    case Kind::failed: return QStringLiteral("failed");
    }
    return QString();
}

QString SecretStoreError::description() const
{
    switch (m_kind) {
    case Kind::unavailable:
        return QCoreApplication::translate("Localizable", "无法连接系统密钥环（Secret Service）：%1").arg(m_detail);
    case Kind::accessDenied:
        return QCoreApplication::translate("Localizable", "系统密钥环拒绝了访问：%1").arg(m_detail);
    // Leaves the switch so that the general failure text below also serves a value outside the
    // enum.
    case Kind::failed:
        break;
    }
    return QCoreApplication::translate("Localizable", "系统密钥环操作失败：%1").arg(m_detail);
}

}  // namespace sovri
