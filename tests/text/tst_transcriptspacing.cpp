/*
 * Checks how TranscriptSpacing::normalize cleans up blanks in a transcript: runs of spaces and
 * tabs shrink to one space, blanks beside full-width punctuation vanish and the ends are trimmed.
 * Each row is normalized twice, once from the input and once from the expected result. The last
 * test looks at the punctuation set itself.
 */
#include "core/text/TranscriptSpacing.h"
#include "core/text/UnicodeText.h"

#include <QTest>

using namespace sovri;

class TranscriptSpacingTest : public QObject {
    Q_OBJECT

private slots:
    void normalizesBlanks_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blanks only") << QStringLiteral(" \t  ") << QString();
        QTest::newRow("around full-width punctuation") << QStringLiteral("你好 ， 世界 。") << QStringLiteral("你好，世界。");
        // Blanks vanish on both sides of a tight mark, so the inside of a bracket pair closes up
        // as well.
        QTest::newRow("inside brackets") << QStringLiteral("（ 注 ）") << QStringLiteral("（注）");
        QTest::newRow("ellipsis") << QStringLiteral("好 … 吧") << QStringLiteral("好…吧");
        // The run is reduced to one space but not removed, since neither neighbour is tight
        // punctuation.
        QTest::newRow("double space between ideographs") << QStringLiteral("你好  世界") << QStringLiteral("你好 世界");
        QTest::newRow("nothing inserted") << QStringLiteral("你好世界") << QStringLiteral("你好世界");
        // The ASCII comma is not in the tight set, so the blank before it stays.
        QTest::newRow("ascii comma untouched") << QStringLiteral("hello , world") << QStringLiteral("hello , world");
        QTest::newRow("mixed spaces and tabs") << QStringLiteral("Hello \t  world") << QStringLiteral("Hello world");
        // Even a single tab is replaced by a space, so the rule is not limited to runs of two or
        // more.
        QTest::newRow("lone tab") << QStringLiteral("a\tb") << QStringLiteral("a b");
        QTest::newRow("chinese next to english") << QStringLiteral("中文 English") << QStringLiteral("中文 English");
        QTest::newRow("chinese touching english") << QStringLiteral("中文English") << QStringLiteral("中文English");
        QTest::newRow("ends trimmed") << QStringLiteral("\u3000 \t\n你好\n \u3000") << QStringLiteral("你好");
        // U+3000 is trimmed at the ends, as the row above shows, but inside the text it is not
        // treated as a blank.
        QTest::newRow("inner ideographic space kept") << QStringLiteral("你\u3000好") << QStringLiteral("你\u3000好");
        QTest::newRow("no-break space is not blank") << QStringLiteral("a\u00A0 \u00A0b") << QStringLiteral("a\u00A0 \u00A0b");
        // A line break is not a blank either, so the single spaces beside it are kept and the
        // break is never folded into them.
        QTest::newRow("line break kept with blanks") << QStringLiteral("第一行 \n 第二行") << QStringLiteral("第一行 \n 第二行");
        // The full stop removes the blank after it, and that removal stops at the line break.
        QTest::newRow("blank after punctuation before break") << QStringLiteral("第一行。 \n第二行") << QStringLiteral("第一行。\n第二行");
        QTest::newRow("emoji kept") << QStringLiteral("好 \U0001F600  吧") << QStringLiteral("好 \U0001F600 吧");
    }
    void normalizesBlanks()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(TranscriptSpacing::normalize(input), expected);
        // Normalizing a clean text must change nothing, so the function can be applied again
        // without further effect.
        QCOMPARE(TranscriptSpacing::normalize(expected), expected);
    }

    void tightPunctuationHoldsEighteenScalars()
    {
        // The set holds code points rather than UTF-16 units, hence the U'' literals in the
        // lookups.
        const QSet<char32_t> &set = TranscriptSpacing::tightPunctuation();
        QCOMPARE(set.size(), 18);
        QVERIFY(set.contains(U'\u2026'));
        QVERIFY(set.contains(U'\uFF08'));
        QVERIFY(!set.contains(U','));
        QVERIFY(!set.contains(U'\u3000'));
    }
};

QTEST_GUILESS_MAIN(TranscriptSpacingTest)
#include "tst_transcriptspacing.moc"
