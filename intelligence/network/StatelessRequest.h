#pragma once

#include <QNetworkRequest>
#include <QUrl>

namespace sovri {

// A request that leaves nothing behind and takes nothing along: no cache read or written, no
// cookie sent or kept, no credentials reused, and every redirect left to the caller's check.
QNetworkRequest statelessRequest(const QUrl& url);

}  // namespace sovri
