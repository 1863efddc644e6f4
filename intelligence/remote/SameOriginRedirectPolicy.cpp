#include "intelligence/remote/SameOriginRedirectPolicy.h"

namespace sovri::SameOriginRedirectPolicy {

std::optional<int> defaultPort(const QUrl& url)
{
    if (url.port() >= 0)
        return url.port();
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return 443;
    if (scheme == u"http")
        return 80;
    return std::nullopt;
}

bool isSameOrigin(const QUrl& a, const QUrl& b)
{
    if (a.scheme().isEmpty() || b.scheme().isEmpty() || a.host().isEmpty() || b.host().isEmpty())
        return false;
    return a.scheme().toLower() == b.scheme().toLower() && a.host().toLower() == b.host().toLower()
        && defaultPort(a) == defaultPort(b);
}

bool allowsRedirect(const QUrl& current, const QUrl& target)
{
    if (current.isEmpty() || !current.isValid() || target.isEmpty() || !target.isValid())
        return false;
    return isSameOrigin(current, current.resolved(target));
}

}  // namespace sovri::SameOriginRedirectPolicy
