/*
 * Turns the reason an update check failed into text: a fixed name for the log and a translated
 * sentence for the user. Both are chosen by a switch over the same kind, so a new kind needs a
 * case in each.
 */
#include "app/updates/AppUpdateCheckError.h"

#include <QCoreApplication>

namespace sovri {

namespace {

// The context has to match the one in the QT_TRANSLATE_NOOP marks, or the lookup returns the
// source text.
QString localized(const char* text) { return QCoreApplication::translate("Localizable", text); }

}  // namespace

QString AppUpdateCheckError::kindName() const
{
    switch (m_kind) {
    case Kind::network: return QStringLiteral("network");
    case Kind::timedOut: return QStringLiteral("timedOut");
    case Kind::httpStatus: return QStringLiteral("httpStatus");
    case Kind::tooLarge: return QStringLiteral("tooLarge");
    case Kind::redirectRefused: return QStringLiteral("redirectRefused");
    case Kind::invalidFeed: return QStringLiteral("invalidFeed");
    case Kind::insecureLink: return QStringLiteral("insecureLink");
    }
    return QString();
}

QString AppUpdateCheckError::errorDescription() const
{
    switch (m_kind) {
    case Kind::network: return localized(QT_TRANSLATE_NOOP("Localizable", "无法连接更新服务器"));
    case Kind::timedOut: return localized(QT_TRANSLATE_NOOP("Localizable", "连接更新服务器超时"));
    // The number goes in after translation, so a translation must keep %1; status 503 reads "HTTP
    // 503".
    case Kind::httpStatus: return localized(QT_TRANSLATE_NOOP("Localizable", "更新服务器返回了错误（HTTP %1）")).arg(m_httpStatus);
    case Kind::tooLarge: return localized(QT_TRANSLATE_NOOP("Localizable", "更新信息过大"));
    case Kind::redirectRefused: return localized(QT_TRANSLATE_NOOP("Localizable", "更新服务器转到了其他网站，已拒绝"));
    case Kind::invalidFeed: return localized(QT_TRANSLATE_NOOP("Localizable", "更新信息无法读取"));
    case Kind::insecureLink: return localized(QT_TRANSLATE_NOOP("Localizable", "发布页面不是安全的 HTTPS 地址"));
    }
    return QString();
}

}  // namespace sovri
