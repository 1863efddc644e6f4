/*
 * Pins down how DictionaryCSVParser::parse turns CSV text into DictionaryEntry objects and how it
 * fails when nothing can be imported. Qt Test runs each _data slot first, then calls the slot of
 * the same name once per row, and QFETCH finds the values by column name. Successful rows compare
 * phrase and replacement pairs in order, while failing rows expect a DictionaryCSVError with a
 * certain kind and message. A last test checks the fields that parse fills in by itself.
 */
#include "core/text/DictionaryCSVParser.h"

#include <QTest>

using namespace sovri;

using Pairs = QList<QPair<QString, QString>>;

class DictionaryCSVParserTest : public QObject {
    Q_OBJECT

private slots:
    void readsLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Pairs>("expected");
        // Builds the expected pairs from UTF-16 literals, so the rows can hold non-ASCII text and
        // stay short.
        const auto pair = [](const char16_t *phrase, const char16_t *replacement) {
            return qMakePair(QStringView(phrase).toString(), QStringView(replacement).toString());
        };
        QTest::newRow("own export header") << QStringLiteral("phrase,replacement\nGPT,ChatGPT") << Pairs{pair(u"GPT", u"ChatGPT")};
        QTest::newRow("header in capitals") << QStringLiteral("PHRASE, REPLACEMENT\na,b") << Pairs{pair(u"a", u"b")};
        QTest::newRow("header word alone") << QStringLiteral("Phrase\na,b") << Pairs{pair(u"a", u"b")};
        // The header test compares the whole first field: "phrases" merely starts with the header
        // word, so the line is imported as data.
        QTest::newRow("longer first word is data") << QStringLiteral("phrases,x\na,b")
                                                   << Pairs{pair(u"phrases", u"x"), pair(u"a", u"b")};
        // The blank before the comma keeps "phrase " from matching the header word, yet the stored
        // phrase is trimmed to "phrase".
        QTest::newRow("space before comma is data") << QStringLiteral("phrase ,x") << Pairs{pair(u"phrase", u"x")};
        QTest::newRow("byte-order mark before header") << QStringLiteral("\uFEFFphrase,replacement\r\na,b")
                                                       << Pairs{pair(u"a", u"b")};
        // The mark is ignored for header detection but not removed from data, so the phrase here
        // is two characters, U+FEFF and a.
        QTest::newRow("byte-order mark before data stays") << QStringLiteral("\uFEFFa,b") << Pairs{pair(u"\uFEFFa", u"b")};
        // Only the first comma splits the line: "a,b,c" gives the phrase a and the replacement
        // "b,c".
        QTest::newRow("further commas belong to the replacement") << QStringLiteral("a,b,c") << Pairs{pair(u"a", u"b,c")};
        QTest::newRow("no comma") << QStringLiteral("foo") << Pairs{pair(u"foo", u"foo")};
        // The replacement is blank after trimming, so the phrase stands in for it, just as in a
        // line without a comma.
        QTest::newRow("empty replacement") << QStringLiteral("foo,  ") << Pairs{pair(u"foo", u"foo")};
        QTest::newRow("leading comma skipped") << QStringLiteral(",x\ny") << Pairs{pair(u"y", u"y")};
        QTest::newRow("quotes kept") << QStringLiteral("\"a\",\"b\"") << Pairs{pair(u"\"a\"", u"\"b\"")};
        QTest::newRow("fields trimmed, inner spaces kept")
            << QStringLiteral("\t\u3000open ai \u3000, Open AI\t") << Pairs{pair(u"open ai", u"Open AI")};
        // CRLF counts as one break, and the blank lines after c,3 add no entries, so six lines of
        // data give six pairs.
        QTest::newRow("line ends of every kind")
            << QStringLiteral("a,1\r\nb,2\rc,3\n\n\nd,4\u2028e,5\u0085f,6\r\n")
            << Pairs{pair(u"a", u"1"), pair(u"b", u"2"), pair(u"c", u"3"), pair(u"d", u"4"), pair(u"e", u"5"),
                     pair(u"f", u"6")};
        QTest::newRow("semicolons and tabs are text") << QStringLiteral("a;b\tc,d") << Pairs{pair(u"a;b\tc", u"d")};
        QTest::newRow("chinese and emoji") << QStringLiteral("微信,WeChat \U0001F600") << Pairs{pair(u"微信", u"WeChat \U0001F600")};
    }
    void readsLines()
    {
        QFETCH(QString, text);
        QFETCH(Pairs, expected);
        Pairs actual;
        for (const DictionaryEntry &entry : DictionaryCSVParser::parse(text))
            actual.append({entry.phrase, entry.replacement});
        QCOMPARE(actual, expected);
    }

    void failsWithoutEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        // Kinds travel as int because QFETCH needs a type known to the meta-type system, and int
        // needs no registration.
        const int empty = int(DictionaryCSVError::Kind::emptyFile);
        const int none = int(DictionaryCSVError::Kind::noEntries);
        QTest::newRow("empty") << QString() << empty << QStringLiteral("CSV 文件为空");
        // Text made up of line breaks alone counts as an empty file, the same as a null string.
        QTest::newRow("line breaks only") << QStringLiteral("\r\n\n\u2029") << empty << QStringLiteral("CSV 文件为空");
        QTest::newRow("header only") << QStringLiteral("phrase,replacement\r\n") << none
                                     << QStringLiteral("CSV 文件中没有可导入的词条");
        // These lines have content, but each phrase is empty once trimmed, so the result is
        // noEntries rather than emptyFile.
        QTest::newRow("empty phrases only") << QStringLiteral("   \n,x\n\u3000,y") << none
                                            << QStringLiteral("CSV 文件中没有可导入的词条");
    }
    void failsWithoutEntries()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, description);
        try {
            DictionaryCSVParser::parse(text);
            // QFAIL is reached just when parse returns normally, so a missing exception cannot
            // pass as success.
            QFAIL("parse succeeded");
        } catch (const DictionaryCSVError &error) {
            QCOMPARE(int(error.kind()), kind);
            QCOMPARE(error.description(), description);
        }
    }

    void entriesAreNewGlobalManualEntries()
    {
        // The two clock readings bracket the parse call. The later comparisons include both ends
        // because all the times may fall in the same millisecond.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        // The same phrase twice gives two entries with different ids: parse does not merge
        // duplicates.
        const QList<DictionaryEntry> entries = DictionaryCSVParser::parse(QStringLiteral("同名,A\n同名,B"));
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QCOMPARE(entries.size(), 2);
        QVERIFY(entries[0].id != entries[1].id);
        for (const DictionaryEntry &entry : entries) {
            QVERIFY(!entry.id.isNull());
            QCOMPARE(entry.source, DictionaryEntrySource::manual);
            QVERIFY(!entry.applicationBundleIdentifier.has_value());
            QCOMPARE(entry.useCount, qint64(0));
            QVERIFY(entry.createdAt >= before && entry.createdAt <= after);
            QVERIFY(entry.updatedAt >= entry.createdAt && entry.updatedAt <= after);
        }
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(DictionaryCSVParserTest)
#include "tst_dictionarycsvparser.moc"
