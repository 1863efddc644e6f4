#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace sovri {

// A cookie jar that neither stores nor sends any cookie: the client keeps no state between
// requests, and a service cannot tie calls together through it.
class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
};

}  // namespace sovri
