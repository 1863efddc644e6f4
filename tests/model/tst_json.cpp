/*
 * Checks the JSON layer in both directions: timestamps, UUIDs, numbers and enums, then whole
 * objects and documents. Text is parsed into a `QJsonValue` and decoded into a C++ type, or a
 * value is encoded and written as compact bytes. Decoding is strict: a value of the wrong type or
 * range throws a `DecodingError` instead of being converted. Encoding throws an `EncodingError`
 * for values that JSON or the decoder could not take back.
 */
#include "core/model/Json.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace sovri;

// The inner capital of `deepBlue` lets the rows below test that case names are matched with their
// exact case.
enum class Colour { red, deepBlue };
// The strings are the stored form, so changing one changes which documents can be read.
SOVRI_JSON_ENUM(Colour, {Colour::red, "red"}, {Colour::deepBlue, "deepBlue"})

class JsonTest : public QObject {
    Q_OBJECT

private slots:
    // Accepted texts have whole seconds and a zone, and are written back in UTC with a "Z". The
    // last column stays empty for refused rows, which never reach the comparison.
    void timestampsRoundTripWithWholeSeconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("utc");
        QTest::newRow("zulu") << "2026-03-01T08:15:30Z" << true << "2026-03-01T08:15:30Z";
        QTest::newRow("offset") << "2026-03-01T16:15:30+08:00" << true << "2026-03-01T08:15:30Z";
        // Five hours behind UTC, so 03:15:30 becomes 08:15:30.
        QTest::newRow("negative offset") << "2026-03-01T03:15:30-05:00" << true << "2026-03-01T08:15:30Z";
        // Reading refuses a fraction, although writing a time that has one simply drops it.
        QTest::newRow("fraction") << "2026-03-01T08:15:30.750Z" << false << "";
        QTest::newRow("no zone") << "2026-03-01T08:15:30" << false << "";
        QTest::newRow("date only") << "2026-03-01" << false << "";
        QTest::newRow("bad month") << "2026-13-01T08:15:30Z" << false << "";
        QTest::newRow("space separator") << "2026-03-01 08:15:30Z" << false << "";
        QTest::newRow("first second") << "0001-01-01T00:00:00Z" << true << "0001-01-01T00:00:00Z";
        // The text itself looks valid, but in UTC it falls at 23:30 on the day before year 1
        // begins. The range applies to the converted time.
        QTest::newRow("offset back before year 1") << "0001-01-01T00:30:00+01:00" << false << "";
        // In UTC this is 00:30 on the first day of year 10000, past the last year allowed.
        QTest::newRow("offset on past year 9999") << "9999-12-31T23:30:00-01:00" << false << "";
    }
    void timestampsRoundTripWithWholeSeconds()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, utc);
        if (!accepted) {
            QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decode<QDateTime>(text));
            return;
        }
        QCOMPARE(json::encode(json::decode<QDateTime>(text)).toString(), utc);
    }

    // The 750 milliseconds are cut off, not rounded up to second 31.
    void timestampEncodingDropsTheFraction()
    {
        const QDateTime time(QDate(2026, 3, 1), QTime(8, 15, 30, 750), Qt::UTC);
        QCOMPARE(json::encode(time).toString(), QStringLiteral("2026-03-01T08:15:30Z"));
        // A number is not taken as a count of seconds or milliseconds.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decode<QDateTime>(QJsonValue(1234.0)));
    }

    // Writing keeps to the decoder's range, years 1 to 9999 in UTC, so that a timestamp once
    // written can be read again.
    void timestampsTheDecoderWouldRefuseAreNotWritten()
    {
        QVERIFY_THROWS_EXCEPTION(json::EncodingError, json::encode(QDateTime()));
        QVERIFY_THROWS_EXCEPTION(json::EncodingError,
                                 json::encode(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)));
        // `QDate` has no year 0, so this is the last day before year 1.
        QVERIFY_THROWS_EXCEPTION(json::EncodingError,
                                 json::encode(QDateTime(QDate(-1, 12, 31), QTime(23, 0), Qt::UTC)));
        const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        QCOMPARE(json::decode<QDateTime>(json::encode(first)), first);
        const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QCOMPARE(json::decode<QDateTime>(json::encode(last)), last);
    }

    void uuidsAreWrittenUpperAndReadInEitherCase()
    {
        const QUuid uuid = QUuid::fromString(QStringLiteral("0b4f2c6e-1a2b-4c3d-8e9f-0123456789ab"));
        QCOMPARE(json::encode(uuid).toString(), QStringLiteral("0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB"));
        QCOMPARE(json::decode<QUuid>(QStringLiteral("0b4f2c6e-1a2b-4c3d-8e9f-0123456789ab")), uuid);
        QCOMPARE(json::decode<QUuid>(QStringLiteral("0B4F2C6E-1A2B-4C3D-8E9F-0123456789AB")), uuid);
        // `QUuid` itself reads and writes the form with braces, so the decoder has to refuse it on
        // its own.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 json::decode<QUuid>(QStringLiteral("{0b4f2c6e-1a2b-4c3d-8e9f-0123456789ab}")));
        // `QUuid::fromString` answers malformed text with a null UUID and no error, which must not
        // pass as a decoded value.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decode<QUuid>(QStringLiteral("not-a-uuid")));
    }

    // Each value is wrapped in an array so that the text is a full document. The `kind` word picks
    // the type to decode into.
    void strictTypes_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("int") << QByteArray("[3]") << "int" << true;
        QTest::newRow("int from fraction") << QByteArray("[3.5]") << "int" << false;
        QTest::newRow("int from string") << QByteArray("[\"3\"]") << "int" << false;
        // This is 2^32, one more than 32 bits can hold; plain narrowing would turn it into 0.
        QTest::newRow("int beyond range") << QByteArray("[4294967296]") << "int" << false;
        QTest::newRow("bool") << QByteArray("[true]") << "bool" << true;
        QTest::newRow("bool from one") << QByteArray("[1]") << "bool" << false;
        QTest::newRow("string") << QByteArray("[\"x\"]") << "string" << true;
        QTest::newRow("string from number") << QByteArray("[1]") << "string" << false;
        QTest::newRow("double from integer") << QByteArray("[2]") << "double" << true;
        QTest::newRow("double from string") << QByteArray("[\"2\"]") << "double" << false;
        QTest::newRow("unsigned from negative") << QByteArray("[-1]") << "quint64" << false;
        // The upper limit has no exact `double` form and would round to 2^63, so whole numbers
        // must not pass through a `double`.
        QTest::newRow("int64 at its limits") << QByteArray("[9223372036854775807, -9223372036854775808]") << "qint64" << true;
        QTest::newRow("int64 one past") << QByteArray("[9223372036854775808]") << "qint64" << false;
        // `quint64` could hold 2^63, but `QJsonValue` keeps whole numbers exactly only within the
        // signed 64-bit range. Larger ones become a rounded `double` and are refused.
        QTest::newRow("unsigned one past the signed range") << QByteArray("[9223372036854775808]") << "quint64" << false;
        QTest::newRow("unsigned far past") << QByteArray("[18446744073709551615]") << "quint64" << false;
        QTest::newRow("enum") << QByteArray("[\"deepBlue\"]") << "enum" << true;
        QTest::newRow("enum unknown case") << QByteArray("[\"green\"]") << "enum" << false;
        QTest::newRow("enum case differs") << QByteArray("[\"DeepBlue\"]") << "enum" << false;
    }
    void strictTypes()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        const QJsonValue value = json::parseDocument(document).toArray().at(0);
        // Template arguments are fixed at compile time, so the word from the row has to choose
        // among written-out calls. A word without a branch of its own ends up decoded as `Colour`.
        auto run = [&] {
            if (kind == QLatin1String("int")) json::decode<int>(value);
            else if (kind == QLatin1String("bool")) json::decode<bool>(value);
            else if (kind == QLatin1String("string")) json::decode<QString>(value);
            else if (kind == QLatin1String("double")) json::decode<double>(value);
            else if (kind == QLatin1String("quint64")) json::decode<quint64>(value);
            else if (kind == QLatin1String("qint64")) json::decodeValue<QList<qint64>>(json::parseDocument(document));
            else json::decodeValue<Colour>(value);
        };
        if (accepted)
            run();
        else
            QVERIFY_THROWS_EXCEPTION(json::DecodingError, run());
    }

    // JSON has no notation for NaN or infinity.
    void nonFiniteNumbersRefuseToEncode()
    {
        QVERIFY_THROWS_EXCEPTION(json::EncodingError, json::encode(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(json::EncodingError, json::encode(std::numeric_limits<double>::infinity()));
        QCOMPARE(json::toCompactBytes(json::encode(1.5)), QByteArray("1.5"));
    }

    // Casting a `double` outside the target's range is undefined in C++, so these helpers stop at
    // the nearest limit. NaN becomes 0, and fractions are cut towards zero: -2.9 gives -2.
    void clampingConversions()
    {
        QCOMPARE(json::clampToInt64(1e300), std::numeric_limits<qint64>::max());
        QCOMPARE(json::clampToInt64(-1e300), std::numeric_limits<qint64>::min());
        QCOMPARE(json::clampToInt64(std::nan("")), qint64(0));
        QCOMPARE(json::clampToInt64(-2.9), qint64(-2));
        QCOMPARE(json::clampToInt(3e10), std::numeric_limits<int>::max());
        QCOMPARE(json::clampToInt(-3e10), std::numeric_limits<int>::min());
    }

    void objectsAreCompactSortedAndUnescaped()
    {
        json::ObjectWriter writer;
        // Keys are set out of order on purpose: the output has to be sorted whatever the order of
        // the calls. An empty optional leaves its key out instead of writing null, and neither the
        // slash nor the Chinese text is escaped.
        writer.set(QStringLiteral("zeta"), QStringLiteral("a/b"))
            .set(QStringLiteral("alpha"), 1)
            .set(QStringLiteral("mode"), Colour::deepBlue)
            .setOptional(QStringLiteral("absent"), std::optional<QString>())
            .set(QStringLiteral("list"), QList<QString>{QStringLiteral("中文")});
        QCOMPARE(json::toCompactBytes(writer),
                 QByteArray("{\"alpha\":1,\"list\":[\"中文\"],\"mode\":\"deepBlue\",\"zeta\":\"a/b\"}"));
    }

    // The path is built from the inside out. The reader of the second element fails with "n", then
    // the handler puts the index and after it the key in front: "[1].n", then "items[1].n".
    void readerReportsThePathOfTheOffendingKey()
    {
        const QJsonValue document = json::parseDocument(R"({"items":[{"n":1},{"n":"two"}]})");
        try {
            const json::ObjectReader reader(document);
            // Elements stay undecoded here, so a bad one fails inside the loop, where its index is
            // known.
            const auto items = reader.required<QList<QJsonValue>>(QStringLiteral("items"));
            for (qsizetype i = 0; i < items.size(); ++i) {
                try {
                    json::ObjectReader(items[i]).required<int>(QStringLiteral("n"));
                } catch (json::DecodingError& error) {
                    // The index has to go on before the key; the other way round the path would
                    // start with "[1]".
                    error.prependIndex(i);
                    error.prependKey(QStringLiteral("items"));
                    // Rethrows the same object, which the handler caught by reference, so the
                    // added path parts travel on.
                    throw;
                }
            }
            QFAIL("decoding should have failed");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), QStringLiteral("items[1].n"));
        }
    }

    // For `optional`, null and a missing key both mean absent, but a value of the wrong type still
    // throws. `required` refuses null, and `lenient` reads even a wrong type as absent.
    void optionalFieldsReadNullAndMissingAsAbsent()
    {
        const json::ObjectReader reader(json::parseDocument(R"({"a":null,"b":"x","c":5})"));
        QCOMPARE(reader.optional<QString>(QStringLiteral("a")), std::nullopt);
        QCOMPARE(reader.optional<QString>(QStringLiteral("missing")), std::nullopt);
        QCOMPARE(reader.optional<QString>(QStringLiteral("b")), QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, reader.optional<QString>(QStringLiteral("c")));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, reader.required<QString>(QStringLiteral("a")));
        QCOMPARE(reader.lenient<QString>(QStringLiteral("c")), std::nullopt);
    }

    // Empty input and text that breaks off fail while parsing. A list with one bad element fails
    // as a whole and does not return the good part.
    void malformedDocumentsFail()
    {
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::parseDocument(QByteArray()));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::parseDocument("{\"a\":"));
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeDocument<QList<int>>("[1,\"x\"]"));
        QCOMPARE(json::decodeDocument<QList<int>>("[1,2]"), (QList<int>{1, 2}));
    }
};

QTEST_GUILESS_MAIN(JsonTest)
#include "tst_json.moc"
