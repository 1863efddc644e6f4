/*
 * Checks how the status of a local model and of a language resource is built, stored and read
 * back. The constructor of the model status corrects negative byte counts, but decoding does not,
 * so that a stored document comes back byte for byte. In the table-driven tests, a `kind` column
 * chooses which of the two types decodes the row.
 */
#include "core/model/device/LanguageResourceStatus.h"
#include "core/model/device/LocalModelStatus.h"

#include <QTest>

using namespace sovri;

class ModelStatusTest : public QObject {
    Q_OBJECT

private slots:
    // Both byte counts, -1 and -5, are raised to 0, while a progress of 1.5 is left as it is. The
    // rate is not passed and stays absent.
    void constructorRaisesNegativeByteCountsOnly()
    {
        const LocalModelStatus status(LocalModelState::downloading, QStringLiteral("m"), 1.5, QStringLiteral("…"), -1, -5);
        QCOMPARE(status.downloadedBytes, qint64(0));
        QCOMPARE(status.totalBytes, qint64(0));
        QCOMPARE(status.progress, 1.5);
        QCOMPARE(status.bytesPerSecond, std::nullopt);
    }

    void statusesRoundTripByteForByte_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("document");
        // The documents are written the way the encoder prints them: compact, with sorted keys,
        // and a whole progress as 1, not 1.0. An absent rate has no key at all.
        QTest::newRow("model without rate")
            << "model"
            << QByteArray(R"({"downloadedBytes":0,"message":"本地基础处理已就绪","modelIdentifier":"local-deterministic","progress":1,"state":"ready","totalBytes":0})");
        // The fractions 1048576.5 and 0.25 are exact in binary, so they print with the same
        // digits.
        QTest::newRow("model with rate")
            << "model"
            << QByteArray(R"({"bytesPerSecond":1048576.5,"downloadedBytes":1024,"message":"下载中","modelIdentifier":"unsloth/Qwen3.5-4B-GGUF:Q4_K_M","progress":0.25,"state":"downloading","totalBytes":4096})");
        // Decoding keeps stored values as they are, out-of-range ones included.
        QTest::newRow("model with stored negatives")
            << "model"
            << QByteArray(R"({"downloadedBytes":-7,"message":"","modelIdentifier":"m","progress":-0.5,"state":"failed","totalBytes":-1})");
        // Without a target language the key is left out, not written as null.
        QTest::newRow("resource without target")
            << "resource" << QByteArray(R"({"message":"可以下载","sourceLanguageIdentifier":"zh_CN","state":"available"})");
        QTest::newRow("resource with target")
            << "resource"
            << QByteArray(R"({"message":"","sourceLanguageIdentifier":"zh_CN","state":"ready","targetLanguageIdentifier":"en_US"})");
    }
    void statusesRoundTripByteForByte()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, document);
        // Any kind other than "model" is read as a resource.
        const QByteArray encoded = kind == QLatin1String("model")
            ? json::encodeDocument(json::decodeDocument<LocalModelStatus>(document))
            : json::encodeDocument(json::decodeDocument<LanguageResourceStatus>(document));
        QCOMPARE(encoded, document);
    }

    // Each row breaks a single field, and the error's path has to name that field. A missing key
    // is reported under its own name, as with `message` in the first row.
    void badStatusesFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        QTest::newRow("model without message")
            << "model" << QByteArray(R"({"downloadedBytes":0,"modelIdentifier":"m","progress":1,"state":"ready","totalBytes":0})")
            << "message";
        QTest::newRow("model with capitalised state")
            << "model"
            << QByteArray(R"({"downloadedBytes":0,"message":"","modelIdentifier":"m","progress":1,"state":"Downloading","totalBytes":0})")
            << "state";
        // Byte counts have to be whole: 0.5 is refused, not cut to 0.
        QTest::newRow("model with fractional bytes")
            << "model"
            << QByteArray(R"({"downloadedBytes":0.5,"message":"","modelIdentifier":"m","progress":1,"state":"ready","totalBytes":0})")
            << "downloadedBytes";
        // The rate may be missing, but once present it must be a number; a text does not count as
        // absent.
        QTest::newRow("model with rate as text")
            << "model"
            << QByteArray(R"({"bytesPerSecond":"1","downloadedBytes":0,"message":"","modelIdentifier":"m","progress":1,"state":"ready","totalBytes":0})")
            << "bytesPerSecond";
        QTest::newRow("resource with capitalised state")
            << "resource" << QByteArray(R"({"message":"","sourceLanguageIdentifier":"zh_CN","state":"Downloading"})") << "state";
        // Null does not satisfy a required field.
        QTest::newRow("resource with null source")
            << "resource" << QByteArray(R"({"message":"","sourceLanguageIdentifier":null,"state":"ready"})")
            << "sourceLanguageIdentifier";
    }
    void badStatusesFail()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        try {
            if (kind == QLatin1String("model"))
                json::decodeDocument<LocalModelStatus>(document);
            else
                json::decodeDocument<LanguageResourceStatus>(document);
            QFAIL("decoding should have failed");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }

    // The two enums are separate types that share this case name. `caseNamed` answers an unknown
    // name with an empty optional instead of throwing, and it too is sensitive to case.
    void downloadingIsACaseOfBoth()
    {
        QCOMPARE(json::caseNamed<LocalModelState>(u"downloading"), LocalModelState::downloading);
        QCOMPARE(json::caseNamed<LanguageResourceState>(u"downloading"), LanguageResourceState::downloading);
        QCOMPARE(json::caseNamed<LocalModelState>(u"Downloading"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(ModelStatusTest)
#include "tst_modelstatus.moc"
