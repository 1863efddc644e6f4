/*
 * Tests the Unicode helpers that work without regard to the user's locale, and the name comparison
 * and search in LocalizedText. The UnicodeText tests cover trimming, lower case, canonical
 * equality and access by code point or by cluster. The CharacterProperties rows read several
 * properties of one scalar side by side. The sorting test changes the process-wide default locale
 * and sets it to the system one at its end, so its comparisons must stay between those two calls.
 */
#include "core/text/CharacterProperties.h"
#include "core/text/LocalizedText.h"
#include "core/text/UnicodeText.h"

#include <QTest>

#include <algorithm>

using namespace sovri;

using Scalars = QList<char32_t>;

class UnicodeTextTest : public QObject {
    Q_OBJECT

private slots:
    void trimsWhiteSpaceAndNewlines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("only blanks") << QStringLiteral(" \t\r\n\u3000") << QString();
        // Trimming covers no-break, line and paragraph separators, vertical tab and form feed at
        // both ends, yet leaves the tab and the space inside the text alone.
        QTest::newRow("every class") << QStringLiteral("\u00A0\u2028\u0085\v\f词\t 条\u2029\u3000\u2003")
                                     << QStringLiteral("词\t 条");
        // U+200B lacks the White_Space property despite its name, so it stays.
        QTest::newRow("zero width space is not white space") << QStringLiteral("\u200Bx") << QStringLiteral("\u200Bx");
        // The mark is not white space and also shields the blank behind it: only the trailing
        // space goes.
        QTest::newRow("byte-order mark is kept") << QStringLiteral("\uFEFF x ") << QStringLiteral("\uFEFF x");
    }
    void trimsWhiteSpaceAndNewlines()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(UnicodeText::trimmed(text), expected);
    }

    void lowercasesWithoutLocale()
    {
        QCOMPARE(UnicodeText::lowercased(QStringLiteral("iPhone ÄÖ")), QStringLiteral("iphone äö"));
        // Full mapping: capital I with dot above becomes i + combining dot, one unit longer.
        QCOMPARE(UnicodeText::lowercased(QStringLiteral("\u0130X")), QStringLiteral("i\u0307x"));
        // A capital sigma at the end of a word becomes the final form ς, not σ, so the mapping
        // depends on the neighbouring letters.
        QCOMPARE(UnicodeText::lowercased(QStringLiteral("ΟΔΟΣ")), QStringLiteral("οδος"));
    }

    // Equality and ordering both treat composed and decomposed spellings as one text. In UTF-16
    // order the emoji would sort before U+FF5E, because its first surrogate, 0xD83D, is smaller
    // than 0xFF5E.
    void comparesCanonicalForms()
    {
        QVERIFY(UnicodeText::canonicallyEqual(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")));
        QVERIFY(!UnicodeText::canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("caf\u00E9")));
        QCOMPARE(UnicodeText::canonicalCompare(QStringLiteral("caf\u00E9"), QStringLiteral("cafe\u0301")), 0);
        // Code-point order, not UTF-16 order: U+FF5E sorts before U+1F600.
        QVERIFY(UnicodeText::canonicalCompare(QStringLiteral("\uFF5E"), QStringLiteral("\U0001F600")) < 0);
        // When one text is a prefix of the other, the longer one sorts after it.
        QVERIFY(UnicodeText::canonicalCompare(QStringLiteral("ab"), QStringLiteral("a")) > 0);
    }

    void iteratesScalars()
    {
        // Five scalars in six UTF-16 units, since the emoji takes a surrogate pair.
        const QString text = QStringLiteral("a\U0001F600中e\u0301");
        QCOMPARE(UnicodeText::scalars(text), (Scalars{U'a', U'\U0001F600', U'中', U'e', U'\u0301'}));
        QCOMPARE(UnicodeText::firstScalar(text), std::optional<char32_t>(U'a'));
        QCOMPARE(UnicodeText::lastScalar(text), std::optional<char32_t>(U'\u0301'));
        // The last character is a whole cluster, e with its accent, while the last scalar of the
        // same text is the accent alone.
        QCOMPARE(UnicodeText::lastCharacter(text), std::optional<QString>(QStringLiteral("e\u0301")));
        // Reading from the end must join the surrogate pair instead of returning its low half.
        QCOMPARE(UnicodeText::lastScalar(QStringLiteral("\U0001F600")), std::optional<char32_t>(U'\U0001F600'));
        // Empty text has no first or last element, which is reported as an empty optional and not
        // as U+0000.
        QVERIFY(!UnicodeText::firstScalar(QString()));
        QVERIFY(!UnicodeText::lastScalar(QString()));
        QVERIFY(!UnicodeText::lastCharacter(QString()));
        QCOMPARE(UnicodeText::scalarSet(QStringLiteral("aba")).size(), 2);
        // A lone surrogate reads as the replacement character rather than being dropped.
        QCOMPARE(UnicodeText::scalars(QString(QChar(0xD800))), Scalars{U'\uFFFD'});
    }

    // The four properties are independent flags, not exclusive classes: a scalar can have two of
    // them or none.
    void readsUnicodeProperties_data()
    {
        QTest::addColumn<uint>("scalar");
        QTest::addColumn<bool>("whiteSpace");
        QTest::addColumn<bool>("punctuation");
        QTest::addColumn<bool>("alphabetic");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("space") << uint(U' ') << true << false << false << false;
        QTest::newRow("ideographic space") << uint(0x3000) << true << false << false << false;
        QTest::newRow("line separator") << uint(0x2028) << true << false << false << false;
        QTest::newRow("hyphen") << uint(U'-') << false << true << false << false;
        QTest::newRow("full-width comma") << uint(0xFF0C) << false << true << false << false;
        QTest::newRow("ellipsis") << uint(0x2026) << false << true << false << false;
        // Plus and yen are symbols in Unicode and not punctuation, so all four flags are false.
        QTest::newRow("plus sign") << uint(U'+') << false << false << false << false;
        QTest::newRow("yen sign") << uint(0xA5) << false << false << false << false;
        QTest::newRow("ideograph") << uint(0x4E2D) << false << false << true << false;
        // U+4E09 is the character for three: it is a letter and also has a numeric value, so both
        // flags are true.
        QTest::newRow("ideograph with numeric value") << uint(0x4E09) << false << false << true << true;
        QTest::newRow("katakana") << uint(0x30C6) << false << false << true << false;
        QTest::newRow("digit") << uint(U'7') << false << false << false << true;
        // Numeric goes beyond decimal digits: the circled one has a value although it is no
        // ordinary digit.
        QTest::newRow("circled digit") << uint(0x2460) << false << false << false << true;
        QTest::newRow("emoji") << uint(0x1F600) << false << false << false << false;
    }
    void readsUnicodeProperties()
    {
        QFETCH(uint, scalar);
        QFETCH(bool, whiteSpace);
        QFETCH(bool, punctuation);
        QFETCH(bool, alphabetic);
        QFETCH(bool, numeric);
        QCOMPARE(CharacterProperties::isWhiteSpace(scalar), whiteSpace);
        // Both white-space tests are held to the same column, so they must agree on these rows,
        // including the line separator.
        QCOMPARE(CharacterProperties::isWhiteSpaceOrNewline(scalar), whiteSpace);
        QCOMPARE(CharacterProperties::isPunctuation(scalar), punctuation);
        QCOMPARE(CharacterProperties::isAlphabetic(scalar), alphabetic);
        QCOMPARE(CharacterProperties::isNumeric(scalar), numeric);
    }

    void sortsLikeTheFileBrowserUnderTheCLocale()
    {
        // CI runs under C.UTF-8; pin the C locale so the fallback is what is tested here.
        QLocale::setDefault(QLocale::c());
        // The digits are read as numbers and case is ignored, so 2, 3 and 10 follow each other.
        // Plain code-point order would put Item 10 before Item 2 and apple after Zed.
        QStringList names{QStringLiteral("Item 10"), QStringLiteral("item 3"), QStringLiteral("Item 2"),
                          QStringLiteral("Zed"), QStringLiteral("apple")};
        // std::sort needs a strict ordering, so equal names must yield false, which the test for
        // less than 0 ensures.
        std::sort(names.begin(), names.end(),
                  [](const QString &a, const QString &b) { return LocalizedText::standardCompare(a, b) < 0; });
        QCOMPARE(names, (QStringList{QStringLiteral("apple"), QStringLiteral("Item 2"), QStringLiteral("item 3"),
                                     QStringLiteral("Item 10"), QStringLiteral("Zed")}));
        // Names that differ just in case compare as equal, so a result of 0 does not mean that the
        // strings are identical.
        QCOMPARE(LocalizedText::standardCompare(QStringLiteral("Safari"), QStringLiteral("safari")), 0);
        QLocale::setDefault(QLocale::system());
    }

    void matchesCaseInsensitively()
    {
        // The text to search comes first and the text to look for second.
        QVERIFY(LocalizedText::containsCaseInsensitive(QStringLiteral("Safari"), QStringLiteral("SAFARI")));
        QVERIFY(LocalizedText::containsCaseInsensitive(QStringLiteral("com.apple.Safari"), QStringLiteral("apple")));
        // Case folding expands ß to ss, so the match cannot rest on comparing characters one to
        // one.
        QVERIFY(LocalizedText::containsCaseInsensitive(QStringLiteral("Straße"), QStringLiteral("STRASSE")));
        // Case and composition differ at once here: É is a single code point, while the other side
        // has e followed by U+0301.
        QVERIFY(LocalizedText::containsCaseInsensitive(QStringLiteral("Caf\u00C9"), QStringLiteral("cafe\u0301")));
        // An empty search text matches everything, as a filter field with no input would need.
        QVERIFY(LocalizedText::containsCaseInsensitive(QStringLiteral("微信"), QString()));
        QVERIFY(!LocalizedText::containsCaseInsensitive(QStringLiteral("微信"), QStringLiteral("QQ")));
        QCOMPARE(LocalizedText::caseInsensitiveCompare(QStringLiteral("ABC"), QStringLiteral("abc")), 0);
        // The order is decided by c against d. Comparing raw code units would give the opposite
        // result, because a (0x61) is greater than A (0x41).
        QVERIFY(LocalizedText::caseInsensitiveCompare(QStringLiteral("abc"), QStringLiteral("ABD")) < 0);
    }
};

QTEST_GUILESS_MAIN(UnicodeTextTest)
#include "tst_unicodetext.moc"
