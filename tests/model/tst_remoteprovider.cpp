#include "core/model/ai/IntelligenceMode.h"
#include "core/model/ai/RemoteConnectionTestOutcome.h"
#include "core/model/ai/RemoteProviderConfiguration.h"
#include "core/model/ai/RemoteProviderEndpointPolicy.h"

#include <QTest>

using namespace sovri;
using Validation = RemoteProviderEndpointValidation;

Q_DECLARE_METATYPE(sovri::RemoteProviderEndpointValidation)
Q_DECLARE_METATYPE(sovri::RemoteProviderKind)

namespace {

const QByteArray fullSharing =
    R"({"application":true,"dictionary":true,"nearbyText":true,"selectedText":true,"tone":true,"windowTitle":true})";

QByteArray configurationDocument(const QByteArray& provider, const QByteArray& baseURL, const QByteArray& model,
                                 const QByteArray& key)
{
    return R"({"apiKey":")" + key + R"(","baseURL":")" + baseURL + R"(","contextSharing":)" + fullSharing
        + R"(,"modelIdentifier":")" + model + R"(","provider":")" + provider + R"("})";
}

}  // namespace

class RemoteProviderTest : public QObject {
    Q_OBJECT

private slots:
    void enumerationsReadOnlyTheirCaseNames()
    {
        QCOMPARE(json::allCases<IntelligenceMode>(),
                 (QList<IntelligenceMode>{IntelligenceMode::raw, IntelligenceMode::remote, IntelligenceMode::local}));
        QCOMPARE(json::allCases<IntelligenceResultSource>(),
                 (QList<IntelligenceResultSource>{IntelligenceResultSource::raw, IntelligenceResultSource::local,
                                                  IntelligenceResultSource::remote}));
        QCOMPARE(json::encodeDocument(QList<RemoteProviderKind>{RemoteProviderKind::deepSeek, RemoteProviderKind::openAI,
                                                                RemoteProviderKind::gemini, RemoteProviderKind::custom}),
                 QByteArray(R"(["deepSeek","openAI","gemini","custom"])"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<QList<RemoteProviderKind>>(R"(["DeepSeek"])"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<QList<IntelligenceMode>>(R"(["cloud"])"));
    }

    void providersHaveTheirDefaults_data()
    {
        QTest::addColumn<RemoteProviderKind>("kind");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("model");
        QTest::newRow("deepSeek") << RemoteProviderKind::deepSeek << "DeepSeek" << "https://api.deepseek.com"
                                  << "deepseek-flash";
        QTest::newRow("openAI") << RemoteProviderKind::openAI << "OpenAI" << "https://api.openai.com/v1" << "";
        QTest::newRow("gemini") << RemoteProviderKind::gemini << "Gemini"
                                << "https://generativelanguage.googleapis.com/v1beta/openai" << "";
        QTest::newRow("custom") << RemoteProviderKind::custom << "Custom" << "" << "";
    }
    void providersHaveTheirDefaults()
    {
        QFETCH(RemoteProviderKind, kind);
        QFETCH(QString, label);
        QFETCH(QString, baseURL);
        QFETCH(QString, model);
        QCOMPARE(displayName(kind), label);
        QCOMPARE(defaultBaseURL(kind), baseURL);
        QCOMPARE(defaultModelIdentifier(kind), model);
        const RemoteProviderConfiguration preset = RemoteProviderConfiguration::preset(kind, QStringLiteral("k"));
        QCOMPARE(preset.baseURL, baseURL);
        QCOMPARE(preset.modelIdentifier, model);
        QCOMPARE(preset.contextSharing, RemoteContextSharing::full());
        // Every built-in default address passes the policy the client applies.
        if (!baseURL.isEmpty())
            QCOMPARE(RemoteProviderEndpointPolicy::validate(baseURL), Validation::valid);
    }

    void endpointPolicyJudgesTheAddressAsTyped_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<Validation>("verdict");
        QTest::newRow("https") << "https://api.example.com" << Validation::valid;
        QTest::newRow("blanks around") << "  https://api.example.com/v1 \n" << Validation::valid;
        QTest::newRow("capitals") << "HTTPS://API.Example.COM/v1" << Validation::valid;
        QTest::newRow("port and path") << "https://api.example.com:8443/v1/" << Validation::valid;
        QTest::newRow("at sign in path") << "https://api.example.com/v1/@x" << Validation::valid;
        QTest::newRow("https to 127.1") << "https://127.1" << Validation::valid;
        QTest::newRow("https to ipv6") << "https://[2001:db8::1]:443/v1" << Validation::valid;
        QTest::newRow("non-ascii host") << "https://例子.中国/v1" << Validation::valid;

        QTest::newRow("http localhost") << "http://localhost:11434/v1" << Validation::valid;
        QTest::newRow("http LocalHost") << "HTTP://LocalHost" << Validation::valid;
        QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080" << Validation::valid;
        QTest::newRow("http 127.255.0.9") << "http://127.255.0.9" << Validation::valid;
        QTest::newRow("http [::1]") << "http://[::1]:8080/v1" << Validation::valid;
        QTest::newRow("http [::1] no port") << "http://[::1]" << Validation::valid;

        QTest::newRow("http remote") << "http://api.example.com/v1" << Validation::insecure;
        QTest::newRow("http 127.1") << "http://127.1" << Validation::insecure;
        QTest::newRow("http 127.0.0.256") << "http://127.0.0.256" << Validation::insecure;
        QTest::newRow("http hex 0x7f.0.0.1") << "http://0x7f.0.0.1" << Validation::insecure;
        QTest::newRow("http decimal integer") << "http://2130706433" << Validation::insecure;
        QTest::newRow("http leading zero") << "http://127.0.0.01" << Validation::insecure;
        QTest::newRow("http five parts") << "http://127.0.0.1.1" << Validation::insecure;
        QTest::newRow("http trailing dot") << "http://127.0.0.1." << Validation::insecure;
        QTest::newRow("http 0.0.0.0") << "http://0.0.0.0" << Validation::insecure;
        QTest::newRow("http sub.localhost") << "http://api.localhost" << Validation::insecure;
        QTest::newRow("http long ipv6 loopback") << "http://[0:0:0:0:0:0:0:1]" << Validation::insecure;
        QTest::newRow("http mapped ipv4") << "http://[::ffff:127.0.0.1]" << Validation::insecure;
        QTest::newRow("http full-width digits") << "http://１２７.0.0.1" << Validation::insecure;

        QTest::newRow("empty") << "" << Validation::invalid;
        QTest::newRow("blanks") << " \t\n" << Validation::invalid;
        QTest::newRow("host only") << "api.example.com" << Validation::invalid;
        QTest::newRow("host and port") << "localhost:8080" << Validation::invalid;
        QTest::newRow("ftp") << "ftp://files.example.com" << Validation::invalid;
        QTest::newRow("no authority") << "https:api.example.com" << Validation::invalid;
        QTest::newRow("no host") << "https://" << Validation::invalid;
        QTest::newRow("empty host with path") << "https:///v1" << Validation::invalid;
        QTest::newRow("port without host") << "https://:443" << Validation::invalid;
        QTest::newRow("query") << "https://api.example.com/v1?key=1" << Validation::invalid;
        QTest::newRow("empty query") << "https://api.example.com/v1?" << Validation::invalid;
        QTest::newRow("fragment") << "https://api.example.com/v1#top" << Validation::invalid;
        QTest::newRow("empty fragment") << "https://api.example.com#" << Validation::invalid;
        QTest::newRow("user") << "https://user@api.example.com" << Validation::invalid;
        QTest::newRow("user and password") << "https://user:secret@api.example.com" << Validation::invalid;
        QTest::newRow("empty user info") << "https://@api.example.com" << Validation::invalid;
        QTest::newRow("loopback user hiding a host") << "http://127.0.0.1@evil.example" << Validation::invalid;
        QTest::newRow("backslash in host") << "http://127.0.0.1\\.evil.example" << Validation::invalid;
        QTest::newRow("percent in host") << "http://127%2E0.0.1" << Validation::invalid;
        QTest::newRow("space inside") << "https://api.exa mple.com" << Validation::invalid;
        QTest::newRow("empty port") << "http://localhost:/v1" << Validation::invalid;
        QTest::newRow("port out of range") << "http://localhost:65536" << Validation::invalid;
        QTest::newRow("port not numeric") << "http://localhost:80a" << Validation::invalid;
        QTest::newRow("unclosed ipv6") << "http://[::1" << Validation::invalid;
        QTest::newRow("bad ipv6") << "http://[::g]" << Validation::invalid;
        QTest::newRow("two gaps in ipv6") << "http://[1::2::3]" << Validation::invalid;
        QTest::newRow("text after ipv6") << "http://[::1]x" << Validation::invalid;
    }
    void endpointPolicyJudgesTheAddressAsTyped()
    {
        QFETCH(QString, address);
        QFETCH(Validation, verdict);
        QCOMPARE(RemoteProviderEndpointPolicy::validate(address), verdict);
    }

    void credentialOriginNamesSchemeHostAndPort_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("origin");  // empty: absent
        QTest::newRow("https default port") << "https://api.deepseek.com" << "https://api.deepseek.com:443";
        QTest::newRow("explicit 443 and path") << "HTTPS://API.DeepSeek.com:443/v1/" << "https://api.deepseek.com:443";
        QTest::newRow("explicit port kept") << " https://api.example.com:8443/a \n" << "https://api.example.com:8443";
        QTest::newRow("http loopback default port") << "http://localhost/v1" << "http://localhost:80";
        QTest::newRow("http loopback port") << "http://127.0.0.1:11434/v1" << "http://127.0.0.1:11434";
        QTest::newRow("ipv6 loopback") << "http://[::1]:8080" << "http://[::1]:8080";
        QTest::newRow("https 127.1 stays as typed") << "https://127.1" << "https://127.1:443";
        QTest::newRow("insecure 127.1") << "http://127.1" << "";
        QTest::newRow("insecure 127.0.0.256") << "http://127.0.0.256:80" << "";
        QTest::newRow("empty user info") << "https://@api.example.com" << "";
        QTest::newRow("query") << "https://api.example.com/?q" << "";
        QTest::newRow("invalid") << "api.example.com" << "";
    }
    void credentialOriginNamesSchemeHostAndPort()
    {
        QFETCH(QString, address);
        QFETCH(QString, origin);
        const std::optional<QString> found = RemoteProviderEndpointPolicy::credentialOrigin(address);
        QCOMPARE(found.value_or(QString()), origin);
        QCOMPARE(found.has_value(), !origin.isEmpty());
    }

    void readinessNeedsModelKeyAndValidAddress_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("ready");
        QTest::newRow("ready") << "https://api.deepseek.com" << "deepseek-flash" << "sk-1" << true;
        QTest::newRow("ready with blanks around") << " https://api.deepseek.com " << " m " << " sk-1 " << true;
        QTest::newRow("key only blanks") << "https://api.deepseek.com" << "m" << " \n " << false;
        QTest::newRow("empty model") << "https://api.deepseek.com" << "" << "sk-1" << false;
        QTest::newRow("insecure address") << "http://api.example.com" << "m" << "sk-1" << false;
        QTest::newRow("empty address") << "" << "m" << "sk-1" << false;
    }
    void readinessNeedsModelKeyAndValidAddress()
    {
        QFETCH(QString, baseURL);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(bool, ready);
        const RemoteProviderConfiguration configuration(RemoteProviderKind::custom, baseURL, model, key,
                                                        RemoteContextSharing::full());
        QCOMPARE(configuration.isReadyForUse(), ready);
        QCOMPARE(configuration.baseURL, baseURL);  // nothing trimmed in place
    }

    void constructionFillsOnlyAbsentTexts()
    {
        const RemoteProviderConfiguration openAI(RemoteProviderKind::openAI, std::nullopt, std::nullopt, QString(),
                                                 RemoteContextSharing::minimal());
        QCOMPARE(openAI.baseURL, QStringLiteral("https://api.openai.com/v1"));
        QCOMPARE(openAI.modelIdentifier, QString());
        const RemoteProviderConfiguration emptyAddress(RemoteProviderKind::openAI, QString(), std::nullopt,
                                                       QStringLiteral("k"), RemoteContextSharing::full());
        QCOMPARE(emptyAddress.baseURL, QString());
        QVERIFY(!emptyAddress.isReadyForUse());
        // The default configuration is DeepSeek's preset with no key.
        QCOMPARE(RemoteProviderConfiguration(), RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek));
        QCOMPARE(RemoteProviderConfiguration().modelIdentifier, QStringLiteral("deepseek-flash"));
        QCOMPARE(RemoteContextSharing::balanced(), (RemoteContextSharing{true, false, true, true, true, true}));
    }

    void configurationJsonRoundTripsByteForByte_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("default with key")
            << configurationDocument("deepSeek", "https://api.deepseek.com", "deepseek-flash", "sk-secret");
        QTest::newRow("empty texts stay empty") << configurationDocument("custom", "", "", "");
        QTest::newRow("unescaped slashes and untrimmed") << configurationDocument("openAI", " http://localhost:8080/v1 ", "模型", "");
        QTest::newRow("balanced sharing")
            << QByteArray(R"({"apiKey":"","baseURL":"","contextSharing":{"application":true,"dictionary":true,)"
                          R"("nearbyText":true,"selectedText":true,"tone":true,"windowTitle":false},)"
                          R"("modelIdentifier":"","provider":"gemini"})");
    }
    void configurationJsonRoundTripsByteForByte()
    {
        QFETCH(QByteArray, document);
        const auto configuration = json::decodeDocument<RemoteProviderConfiguration>(document);
        QCOMPARE(json::encodeDocument(configuration), document);
    }

    void configurationDecodingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        const QByteArray good = configurationDocument("deepSeek", "https://x", "m", "k");
        QTest::newRow("no contextSharing")
            << QByteArray(R"({"apiKey":"","baseURL":"","modelIdentifier":"","provider":"custom"})")
            << "contextSharing";
        QTest::newRow("unknown provider") << QByteArray(good).replace("deepSeek", "azure") << "provider";
        QTest::newRow("null key") << QByteArray(good).replace(R"("k")", "null") << "apiKey";
        QTest::newRow("number as model") << QByteArray(good).replace(R"("m")", "7") << "modelIdentifier";
        QTest::newRow("sharing key missing")
            << QByteArray(good).replace(R"("tone":true,)", "") << "contextSharing.tone";
        QTest::newRow("sharing flag as number")
            << QByteArray(good).replace(R"("tone":true)", R"("tone":1)") << "contextSharing.tone";
    }
    void configurationDecodingIsStrict()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        try {
            json::decodeDocument<RemoteProviderConfiguration>(document);
            QFAIL("decoding should fail");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    void debugPrintRedactsTheKey()
    {
        RemoteProviderConfiguration configuration =
            RemoteProviderConfiguration::preset(RemoteProviderKind::deepSeek, QStringLiteral("sk-live-1234567890"));
        QString printed;
        QDebug(&printed) << configuration;
        QVERIFY(!printed.contains(QStringLiteral("sk-live")));
        QVERIFY(printed.contains(QStringLiteral("<redacted>")));
        QVERIFY(printed.contains(QStringLiteral("https://api.deepseek.com")));
        // Equality still sees the key.
        RemoteProviderConfiguration other = configuration;
        other.apiKey = QStringLiteral("sk-other");
        QVERIFY(configuration != other);
    }

    void connectionTestOutcomes()
    {
        const auto failure = RemoteConnectionTestOutcome::failure(QStringLiteral("连接失败"));
        QVERIFY(!failure.succeeded);
        QVERIFY(!failure.latencyMilliseconds && !failure.modelIdentifier && !failure.tokens);
        const auto success =
            RemoteConnectionTestOutcome::success(QStringLiteral("连接成功"), 120, QStringLiteral("m"), AITokenUsage(3, 1, 0));
        QVERIFY(success.succeeded);
        QCOMPARE(success.latencyMilliseconds, qint64(120));
        QCOMPARE(success.tokens, AITokenUsage(3, 1, 0));
    }
};

QTEST_GUILESS_MAIN(RemoteProviderTest)
#include "tst_remoteprovider.moc"
