/*
 * Builds a request whose attributes switch off Qt's cache, automatic cookies and reuse of
 * credentials, so each request stands by itself.
 */
#include "intelligence/network/StatelessRequest.h"

namespace sovri {

QNetworkRequest statelessRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Qt follows a redirect only after the caller emits redirectAllowed() on the reply; without
    // that it does not proceed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

}  // namespace sovri
