// The remote provider draft: its first failing check, its trimmed configuration, the origin rule
// that clears a typed key, and the provider presets.
#include "app/settings/IntelligenceProviderDraft.h"

#include <QTest>

using namespace sovri;

namespace {

// Checks the provider draft as a plain value, with no session, network or window. Two table-driven
// tests feed it addresses, models and keys, one for the validation message and one for what a
// change of address does to the key; the other two follow a single draft through conversion to a
// configuration and through a change of provider. A draft holds text as typed while its
// configuration holds trimmed text, so expectations differ by which of the two is read. This
// helper fixes the provider to custom, and a test that needs another one sets it afterwards.
IntelligenceProviderDraft draft(const QString& base, const QString& model, const QString& key)
{
    IntelligenceProviderDraft value;
    value.provider = RemoteProviderKind::custom;
    value.baseURL = base;
    value.modelIdentifier = model;
    value.apiKey = key;
    return value;
}

}  // namespace

class ProviderDraftTest : public QObject {
    Q_OBJECT

private slots:
    void validation_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");  // empty: valid
        const QString model = QStringLiteral("请输入 Model ID。");
        const QString base = QStringLiteral("请输入 API Base URL。");
        const QString invalid = QStringLiteral("API Base URL 需要是完整的 HTTP 或 HTTPS 地址。");
        const QString insecure = QStringLiteral("远程 API 需要使用 HTTPS；localhost 与 loopback 地址可以使用 HTTP。");
        const QString key = QStringLiteral("请输入 API Key。");
        // With everything missing the model is named, so its check comes before those of the
        // address and the key.
        QTest::newRow("all empty") << "" << "" << "" << model;
        QTest::newRow("model of white space") << "https://a.example/v1" << " \n\t" << "k" << model;
        // White space counts as a missing address, not as an invalid one.
        QTest::newRow("base of white space") << "  \n" << "m" << "k" << base;
        QTest::newRow("ftp") << "ftp://a.example/v1" << "m" << "k" << invalid;
        // This row and the next two are HTTPS with a host, yet still refused: the address may
        // carry no user information, query or fragment.
        QTest::newRow("user information") << "https://u:p@a.example/v1" << "m" << "k" << invalid;
        QTest::newRow("query") << "https://a.example/v1?x=1" << "m" << "k" << invalid;
        QTest::newRow("fragment") << "https://a.example/v1#x" << "m" << "k" << invalid;
        // Scheme and path are there, but the third slash leaves the host empty.
        QTest::newRow("no host") << "https:///v1" << "m" << "k" << invalid;
        // The address is well formed, so the complaint is about plain HTTP and not about its form.
        QTest::newRow("http elsewhere") << "http://a.example/v1" << "m" << "k" << insecure;
        QTest::newRow("http localhost") << "http://localhost:8080/v1" << "m" << "k" << "";
        QTest::newRow("http ::1") << "http://[::1]:8080/v1" << "m" << "k" << "";
        QTest::newRow("http 127.x") << "http://127.3.4.5/v1" << "m" << "k" << "";
        QTest::newRow("key of spaces") << "https://a.example/v1" << "m" << "   " << key;
        // Valid because the surrounding spaces and line break are trimmed before the address is
        // judged.
        QTest::newRow("padded base") << "  https://a.example/v1 \n" << "m" << "k" << "";
    }
    void validation()
    {
        QFETCH(QString, base);
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(QString, message);
        const std::optional<QString> found = draft(base, model, key).validationMessage();
        // A missing message is read as an empty string, which is how the table writes a valid row.
        QCOMPARE(found.value_or(QString()), message);
        // No message is exactly a configuration that is ready for use.
        QCOMPARE(draft(base, model, key).configuration().isReadyForUse(), message.isEmpty());
    }

    void configurationTrimsEachTextAndKeepsTheRest()
    {
        IntelligenceProviderDraft value = draft(QStringLiteral(" https://a.example/v1\n"), QStringLiteral("\tm "),
                                                QStringLiteral(" k "));
        // Differs from the helper's custom, so a provider lost in the conversion would show.
        value.provider = RemoteProviderKind::gemini;
        value.contextSharing = RemoteContextSharing::balanced();
        const RemoteProviderConfiguration configuration = value.configuration();
        QCOMPARE(configuration.baseURL, u"https://a.example/v1");
        QCOMPARE(configuration.modelIdentifier, u"m");
        QCOMPARE(configuration.apiKey, u"k");
        QCOMPARE(configuration.provider, RemoteProviderKind::gemini);
        QCOMPARE(configuration.contextSharing, RemoteContextSharing::balanced());
        // The draft itself keeps what was typed.
        QCOMPARE(value.baseURL, u" https://a.example/v1\n");
        // A draft made from an already trimmed configuration gives back an equal one: nothing is
        // lost on the way and trimming again changes nothing.
        QCOMPARE(IntelligenceProviderDraft(configuration).configuration(), configuration);
    }

    void updateBaseURL_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("key");
        // Both the expected return value of updateBaseURL and whether the key ends up empty.
        QTest::addColumn<bool>("cleared");
        // The host changes, but with no key there is nothing to clear, so the result is false.
        QTest::newRow("no key, other host") << "https://a.example/v1" << "https://b.example/v1" << "" << false;
        QTest::newRow("no key, to invalid") << "https://a.example/v1" << "ftp://x" << "" << false;
        QTest::newRow("other path") << "https://a.example/v1" << "https://a.example/v2/x" << "k" << false;
        // 443 is the default HTTPS port, so writing it out leaves the origin the same.
        QTest::newRow("explicit 443") << "https://a.example/v1" << "https://a.example:443/v1" << "k" << false;
        QTest::newRow("host case") << "https://a.example/v1" << "https://A.EXAMPLE/v1" << "k" << false;
        QTest::newRow("other host") << "https://a.example/v1" << "https://b.example/v1" << "k" << true;
        // localhost is accepted under both schemes, so only the change of scheme can clear the key
        // here.
        QTest::newRow("other scheme") << "https://localhost/v1" << "http://localhost/v1" << "k" << true;
        QTest::newRow("other port") << "https://a.example/v1" << "https://a.example:8443/v1" << "k" << true;
        QTest::newRow("valid to empty") << "https://a.example/v1" << "" << "k" << true;
        // Going from an address without a valid origin to one that has it counts as a change, just
        // as the reverse does in the row above.
        QTest::newRow("invalid to valid") << "ftp://a.example" << "https://a.example/v1" << "k" << true;
        // Neither address is a valid one, so there is no origin to differ and the key stays,
        // although scheme and host both change.
        QTest::newRow("invalid to invalid") << "ftp://a.example" << "gopher://b.example" << "k" << false;
        // Spaces count as a typed key here, although validation treats them as a missing one.
        QTest::newRow("key of spaces") << "https://a.example/v1" << "https://b.example/v1" << "  " << true;
    }
    void updateBaseURL()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, key);
        QFETCH(bool, cleared);
        IntelligenceProviderDraft value = draft(from, QStringLiteral("m"), key);
        QCOMPARE(value.updateBaseURL(to), cleared);
        // The address is stored in every case, the key cleared only when said.
        QCOMPARE(value.baseURL, to);
        QCOMPARE(value.apiKey, cleared ? QString() : key);
    }

    void providerPresetsEmptyTheKeyAndKeepTheSwitches()
    {
        IntelligenceProviderDraft value(RemoteProviderConfiguration::preset(RemoteProviderKind::openAI, QStringLiteral("k"),
                                                                            RemoteContextSharing::minimal()));
        // A model typed over the preset's. Were the preset applied again for the provider already
        // chosen, this text and the key would be lost and the next comparison would fail.
        value.modelIdentifier = QStringLiteral("gpt");
        QCOMPARE(value.withProvider(RemoteProviderKind::openAI), value);
        // withProvider returns a new draft and leaves this one as it is, so the DeepSeek case
        // below starts from the same OpenAI draft and not from the custom one.
        const IntelligenceProviderDraft custom = value.withProvider(RemoteProviderKind::custom);
        QCOMPARE(custom.provider, RemoteProviderKind::custom);
        QVERIFY(custom.baseURL.isEmpty());
        QVERIFY(custom.modelIdentifier.isEmpty());
        QVERIFY(custom.apiKey.isEmpty());
        // The sharing choice is carried over from the old draft, while address, model and key are
        // replaced.
        QCOMPARE(custom.contextSharing, RemoteContextSharing::minimal());
        const IntelligenceProviderDraft deepSeek = value.withProvider(RemoteProviderKind::deepSeek);
        QCOMPARE(deepSeek.baseURL, defaultBaseURL(RemoteProviderKind::deepSeek));
        QCOMPARE(deepSeek.modelIdentifier, u"deepseek-flash");
        QVERIFY(deepSeek.apiKey.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ProviderDraftTest)
#include "tst_providerdraft.moc"
