#include "intelligence/remote/RefusingCookieJar.h"

namespace sovri {

QList<QNetworkCookie> RefusingCookieJar::cookiesForUrl(const QUrl&) const
{
    return {};
}

bool RefusingCookieJar::setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&)
{
    return false;
}

bool RefusingCookieJar::insertCookie(const QNetworkCookie&)
{
    return false;
}

bool RefusingCookieJar::updateCookie(const QNetworkCookie&)
{
    return false;
}

}  // namespace sovri
