/*
 * Chooses proxies per query: loopback hosts connect directly, others go through the given lookup
 * or, without one, the system's settings.
 */
#include "intelligence/network/SystemProxyFactory.h"

#include "intelligence/network/LoopbackHost.h"

namespace sovri {

SystemProxyFactory::SystemProxyFactory(Lookup lookup) : m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [](const QNetworkProxyQuery &query) { return QNetworkProxyFactory::systemProxyForQuery(query); };
}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (isLoopbackHost(query.peerHostName()))
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    QList<QNetworkProxy> proxies = m_lookup(query);
    // Qt expects at least one entry from queryProxy, so an empty answer becomes a direct
    // connection.
    if (proxies.isEmpty())
        proxies.append(QNetworkProxy(QNetworkProxy::NoProxy));
    return proxies;
}

} // namespace sovri
