/*
 * Checks which outgoing connections use a proxy named in the environment and which go straight to
 * their target. One test hands URLs to SystemProxyFactory and counts how often its lookup runs;
 * the others set proxy variables, run a client call to its end and read what a scripted proxy
 * recorded. That proxy refuses everything, so the tunnel tests expect the call itself to fail and
 * take the list of CONNECT targets as their evidence. The proxy is built before the environment in
 * each of them, because its address goes into the variables.
 */
#include "ScriptedHTTPServer.h"
#include "tests/support/ProxyEnvironment.h"
#include "tests/support/Settle.h"

#include "intelligence/SovriIntelligence.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace sovri;

namespace {

// An HTTP proxy that refuses every tunnel after noting what was asked: no TLS peer is needed.
struct RefusingProxy {
    RefusingProxy()
    {
        // The refusal ends the exchange at the CONNECT, so the recorded requests hold all that a
        // client reveals to a proxy before TLS would begin.
        server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json("", 403); });
    }
    QByteArray address() const { return server.base(); }

    ScriptedHTTPServer server;
};

// The tunnel test searches the proxy's record for this exact text, so it must be distinctive
// enough not to turn up there by chance.
const QString apiKey = QStringLiteral("sk-proxy-secret");

}  // namespace

// Qt Test calls the private slots in order and runs each once per row of the slot with the same
// name plus _data. loopbackAddressesGoDirect has no rows and runs once.
class ProxyTest : public QObject {
    Q_OBJECT

private slots:
    void loopbackNeverAsks_data();
    void loopbackNeverAsks();
    void remoteCallTunnelsThroughTheProxy_data();
    void remoteCallTunnelsThroughTheProxy();
    void hubDownloadTunnelsThroughTheProxy_data();
    void hubDownloadTunnelsThroughTheProxy();
    void loopbackAddressesGoDirect();
};

void ProxyTest::loopbackNeverAsks_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("asked");
    QTest::newRow("127.0.0.1") << "http://127.0.0.1:8080/v1" << false;
    QTest::newRow("another loopback address") << "https://127.3.2.1/v1" << false;
    QTest::newRow("localhost") << "http://LocalHost:11434/v1" << false;
    QTest::newRow("localhost with a final dot") << "http://localhost./v1" << false;
    QTest::newRow("::1") << "http://[::1]:8080/v1" << false;
    QTest::newRow("IPv4-mapped loopback") << "https://[::ffff:127.0.0.1]/v1" << false;
    QTest::newRow("a name") << "https://api.sovri.test/v1" << true;
    QTest::newRow("a name that starts like localhost") << "https://localhost.sovri.test/v1" << true;
    QTest::newRow("a LAN address") << "https://192.168.1.2/v1" << true;
}

void ProxyTest::loopbackNeverAsks()
{
    QFETCH(QString, url);
    QFETCH(bool, asked);
    // Counting the calls tells a lookup that was skipped from one that ran and had its answer
    // thrown away; the chosen list alone would look the same.
    int lookups = 0;
    // Only a value to compare with: the test opens no connection, so nothing has to listen on this
    // port.
    const QNetworkProxy proxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128);
    SystemProxyFactory factory([&](const QNetworkProxyQuery&) {
        ++lookups;
        return QList<QNetworkProxy>{proxy};
    });
    const QList<QNetworkProxy> chosen = factory.queryProxy(QNetworkProxyQuery(QUrl(url)));
    QCOMPARE(lookups, asked ? 1 : 0);
    QCOMPARE(chosen, asked ? QList<QNetworkProxy>{proxy} : QList<QNetworkProxy>{QNetworkProxy(QNetworkProxy::NoProxy)});
}

namespace {

// The proxy sees one tunnel to `host` and `port`, unless no_proxy names the host.
void addTunnelRows(const QByteArray& host, const QByteArray& port)
{
    QTest::addColumn<QByteArray>("noProxy");
    QTest::addColumn<QByteArrayList>("tunnels");
    // With api.sovri.test and 8443 the expected target is api.sovri.test:8443. The single entry
    // also demands that a refused tunnel is not tried again.
    QTest::newRow("https_proxy") << QByteArray() << QByteArrayList{host + ':' + port};
    QTest::newRow("no_proxy names the host") << host << QByteArrayList{};
}

}  // namespace

void ProxyTest::remoteCallTunnelsThroughTheProxy_data()
{
    // A port other than the https default shows that the tunnel's port is taken from the URL.
    addTunnelRows("api.sovri.test", "8443");
}

void ProxyTest::remoteCallTunnelsThroughTheProxy()
{
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArrayList, tunnels);
    RefusingProxy proxy;
    QList<QPair<QByteArray, QByteArray>> variables{{"https_proxy", proxy.address()}, {"http_proxy", proxy.address()}};
    // The row without an exception leaves no_proxy out of the list instead of passing it with an
    // empty value.
    if (!noProxy.isEmpty())
        variables.append({"no_proxy", noProxy});
    const ProxyEnvironment environment(variables);

    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration configuration(RemoteProviderKind::custom,
                                                    QStringLiteral("https://api.sovri.test:8443/v1"),
                                                    QStringLiteral("m"), apiKey, RemoteContextSharing::full());
    // Refused by the proxy, or unresolvable without it: the call fails either way.
    QVERIFY(settle(runtime.generate(configuration, QStringLiteral("s"), QStringLiteral("u"), 8,
                                    CancellationToken::none())).error);
    QByteArrayList seen;
    for (const RecordedRequest& request : proxy.server.requests()) {
        QCOMPARE(request.method, QByteArray("CONNECT"));
        seen << request.target;
        // The proxy sees the tunnel's end and nothing of what would travel inside it.
        QVERIFY(!request.hasHeader("Authorization"));
        // Searches the header values for the key itself, so it would also be found under another
        // header name or without the Bearer prefix.
        for (const auto& header : request.headers)
            QVERIFY(!header.second.contains(apiKey.toUtf8()));
        QVERIFY(!request.body.contains(apiKey.toUtf8()));
    }
    // The checks in the loop pass when nothing was recorded, so this comparison is what catches a
    // tunnel that never came. It also fails on a repeated attempt or a wrong port.
    QCOMPARE(seen, tunnels);
}

void ProxyTest::hubDownloadTunnelsThroughTheProxy_data()
{
    // The hub URL below names no port, so 443 has to come from the https scheme.
    addTunnelRows("hub.sovri.test", "443");
}

void ProxyTest::hubDownloadTunnelsThroughTheProxy()
{
    QFETCH(QByteArray, noProxy);
    QFETCH(QByteArrayList, tunnels);
    RefusingProxy proxy;
    QList<QPair<QByteArray, QByteArray>> variables{{"https_proxy", proxy.address()}};
    if (!noProxy.isEmpty())
        variables.append({"no_proxy", noProxy});
    const ProxyEnvironment environment(variables);

    QTemporaryDir cache;
    ModelHubClient client(QUrl(QStringLiteral("https://hub.sovri.test")), cache.path());
    // Retries would add further CONNECT entries, while the row expects exactly one.
    client.setRetries(0);
    const ModelHubFile file{QStringLiteral("tiny-Q4_K_M.gguf"), 1000, QString(64, QLatin1Char('0')), QString()};
    QVERIFY(settle(client.download(QStringLiteral("sovri-test/tiny-GGUF"), QStringLiteral("main"), {file}, {},
                                   CancellationToken::none())).error);
    QByteArrayList seen;
    for (const RecordedRequest& request : proxy.server.requests()) {
        QCOMPARE(request.method, QByteArray("CONNECT"));
        seen << request.target;
    }
    QCOMPARE(seen, tunnels);
}

void ProxyTest::loopbackAddressesGoDirect()
{
    // Every variable names the proxy, which would be asked for 127.0.0.1 too.
    RefusingProxy proxy;
    const ProxyEnvironment environment({{"https_proxy", proxy.address()},
                                        {"http_proxy", proxy.address()},
                                        {"all_proxy", proxy.address()}});
    // Service and proxy each keep their own record, so the counts at the end show which way the
    // requests went.
    ScriptedHTTPServer service;
    service.setHandler([](const RecordedRequest& request) {
        if (request.target.endsWith("/chat/completions"))
            return ScriptedResponse::json(R"({"choices":[{"message":{"content":"ok"}}]})");
        return ScriptedResponse::json("{}", 404);
    });

    OpenAICompatibleRemoteLanguageModelRuntime runtime;
    const RemoteProviderConfiguration configuration(RemoteProviderKind::custom, QString::fromUtf8(service.base("/v1")),
                                                    QStringLiteral("m"), apiKey, RemoteContextSharing::full());
    const auto generated = settle(runtime.generate(configuration, QStringLiteral("s"), QStringLiteral("u"), 8,
                                                   CancellationToken::none()));
    // A value can only have come from the service, as the proxy answers 403 with no reply text.
    QVERIFY(generated.value);

    QTemporaryDir cache;
    ModelHubClient client(QUrl(QString::fromUtf8(service.base())), cache.path());
    client.setRetries(0);
    // The listing meets the 404 branch and must fail; what matters is that its request arrived,
    // which the count below confirms.
    QVERIFY(settle(client.listFiles(QStringLiteral("sovri-test/tiny-GGUF"), QStringLiteral("main"),
                                    CancellationToken::none())).error);

    // One request from the generation and one from the listing, both at the service and none at
    // the proxy.
    QCOMPARE(service.requests().size(), 2);
    QVERIFY(proxy.server.requests().isEmpty());
}

// The network calls need an event loop but no GUI, which is what this main provides.
QTEST_GUILESS_MAIN(ProxyTest)
#include "tst_proxy.moc"
