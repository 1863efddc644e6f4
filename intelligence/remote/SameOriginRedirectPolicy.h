#pragma once

#include <QUrl>

#include <optional>

namespace sovri {

// The only redirects the client follows: those that stay on the origin (scheme, host and
// effective port) that the key was meant for. Anything else would hand the bearer key to another
// server.
namespace SameOriginRedirectPolicy {

// The explicit port, else 443 for https and 80 for http, else none.
std::optional<int> defaultPort(const QUrl& url);

// Both have a scheme and a host, and scheme, host (both compared lower-cased) and effective port
// are equal; two addresses without an effective port count as equal in that respect.
bool isSameOrigin(const QUrl& a, const QUrl& b);

// Whether to follow a redirect proposed while `current` was being loaded; `target` may be relative
// to it. An empty origin or target is refused.
bool allowsRedirect(const QUrl& current, const QUrl& target);

}  // namespace SameOriginRedirectPolicy

}  // namespace sovri
