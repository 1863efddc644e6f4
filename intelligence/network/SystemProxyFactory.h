#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QString>

#include <functional>

namespace sovri {

// Chooses the proxy of each connection as the other programs of this desktop do: from
// https_proxy, http_proxy and no_proxy and from the desktop's proxy settings, as the system's proxy
// library reads them. A connection to this machine never goes through a proxy, and is not even
// asked about: that library would answer the proxy for 127.0.0.1 and localhost too.
//
// Over HTTPS a proxy carries only a tunnel, so what travels inside (a key) reaches only the host
// asked for.
class SystemProxyFactory final : public QNetworkProxyFactory {
public:
    using Lookup = std::function<QList<QNetworkProxy>(const QNetworkProxyQuery &)>;

    // By default the system's answer, QNetworkProxyFactory::systemProxyForQuery.
    explicit SystemProxyFactory(Lookup lookup = {});

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    Lookup m_lookup;
};

} // namespace sovri
