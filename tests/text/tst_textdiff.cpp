/*
 * Tests the character diff in TextDiff and the correction hunks that CorrectionHunkExtractor
 * derives from a raw and a final text. Small diffs are compared segment by segment, and long
 * inputs check the size limits beyond which a coarser answer is given. One large diff is instead
 * checked by its properties: both texts can be rebuilt from it, and the common part is as long as
 * possible. The hunk rows show which changes count as plausible corrections and how much context
 * goes with them.
 */
#include "core/text/CorrectionHunkExtractor.h"
#include "core/text/TextDiff.h"

#include <QTest>

using namespace sovri;

using Kind = TextDiff::Segment::Kind;
using Segments = QList<TextDiff::Segment>;
using Hunks = QList<CorrectionHunk>;

namespace {
TextDiff::Segment same(const QString &text) { return {Kind::same, text}; }
TextDiff::Segment removed(const QString &text) { return {Kind::removed, text}; }
TextDiff::Segment inserted(const QString &text) { return {Kind::inserted, text}; }

const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3");

// Repeats a unit that may itself be several UTF-16 units long, so count is a number of characters
// in the diff's sense. Zero or less gives an empty string.
QString repeated(const QString &unit, qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += unit;
    return text;
}
} // namespace

class TextDiffTest : public QObject {
    Q_OBJECT

private slots:
    // Expected segments follow text order, and where a stretch is replaced the removed part comes
    // before the inserted part.
    void diffsByCharacter_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<Segments>("expected");
        QTest::newRow("both empty") << QString() << QString() << Segments{};
        QTest::newRow("insert into empty") << QString() << QStringLiteral("ab") << Segments{inserted(QStringLiteral("ab"))};
        QTest::newRow("delete all") << QStringLiteral("ab") << QString() << Segments{removed(QStringLiteral("ab"))};
        QTest::newRow("equal") << QStringLiteral("你好") << QStringLiteral("你好") << Segments{same(QStringLiteral("你好"))};
        QTest::newRow("replace middle") << QStringLiteral("abc") << QStringLiteral("axc")
                                        << Segments{same(QStringLiteral("a")), removed(QStringLiteral("b")),
                                                    inserted(QStringLiteral("x")), same(QStringLiteral("c"))};
        // Keeping a or keeping b would both be a longest common subsequence of length 1. The row
        // fixes the choice: a is removed first and b is kept.
        QTest::newRow("swap") << QStringLiteral("ab") << QStringLiteral("ba")
                              << Segments{removed(QStringLiteral("a")), same(QStringLiteral("b")), inserted(QStringLiteral("a"))};
        QTest::newRow("two replacements") << QStringLiteral("abc") << QStringLiteral("xbz")
                                          << Segments{removed(QStringLiteral("a")), inserted(QStringLiteral("x")),
                                                      same(QStringLiteral("b")), removed(QStringLiteral("c")),
                                                      inserted(QStringLiteral("z"))};
        // The composed and the decomposed é compare as equal, and the same segment carries the
        // spelling of the from text, here U+00E9.
        QTest::newRow("canonically equivalent is same")
            << QStringLiteral("caf\u00E9!") << QStringLiteral("cafe\u0301?")
            << Segments{same(QStringLiteral("caf\u00E9")), removed(QStringLiteral("!")), inserted(QStringLiteral("?"))};
        // Family and flag are replaced as wholes. The second flag of the new text matches the old
        // one, so just the first is inserted.
        QTest::newRow("clusters are never split")
            << QStringLiteral("a") + family + flag << QStringLiteral("a") + flag + flag
            << Segments{same(QStringLiteral("a")), removed(family), inserted(flag), same(flag)};
        // Both sides contain the code unit e, but the cluster e + U+0301 is another character, so
        // the whole letter is replaced instead of the accent being inserted.
        QTest::newRow("accent added to a letter replaces it")
            << QStringLiteral("xey") << QStringLiteral("xe\u0301y")
            << Segments{same(QStringLiteral("x")), removed(QStringLiteral("e")), inserted(QStringLiteral("e\u0301")),
                        same(QStringLiteral("y"))};
    }
    void diffsByCharacter()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(Segments, expected);
        QCOMPARE(TextDiff::segments(from, to), expected);
    }

    void longTextsTakeTheCoarsePaths()
    {
        // 2001 characters each (the emoji makes UTF-16 length differ from the count): coarse answer.
        const QString a = repeated(family, 1000) + QStringLiteral("x") + repeated(family, 1000);
        const QString b = repeated(family, 1000) + QStringLiteral("y") + repeated(family, 1000);
        // Above the limit no common prefix or suffix is sought, although 1000 characters match at
        // each end.
        QCOMPARE(TextDiff::segments(a, b), (Segments{removed(a), inserted(b)}));
        // The limit is applied before any equality check: even identical texts come back as
        // removed and inserted, so callers cannot take such a result as proof of a change.
        QCOMPARE(TextDiff::segments(a, a), (Segments{removed(a), inserted(a)}));

        // 2000 on one side: prefix and suffix are cut and only the change remains.
        const QString c = repeated(QStringLiteral("字"), 1000) + QStringLiteral("x") + repeated(QStringLiteral("字"), 999);
        // This side has 1000 + 2 + 999 = 2001 characters against 2000 in c, so one side over 2000
        // is not enough for the coarse answer.
        const QString d = repeated(QStringLiteral("字"), 1000) + QStringLiteral("yz") + repeated(QStringLiteral("字"), 999);
        QCOMPARE(TextDiff::segments(c, d),
                 (Segments{same(repeated(QStringLiteral("字"), 1000)), removed(QStringLiteral("x")),
                           inserted(QStringLiteral("yz")), same(repeated(QStringLiteral("字"), 999))}));

        // 2999 × 1499 cells after the common first character: above the table limit.
        const QString e = QStringLiteral("共") + repeated(QStringLiteral("a"), 2999);
        const QString f = QStringLiteral("共") + repeated(QStringLiteral("b"), 1499);
        // The shared first character is cut off before the table size is judged, so it survives as
        // same even in the coarse answer. mid(1) skips it because it is a single UTF-16 unit.
        QCOMPARE(TextDiff::segments(e, f),
                 (Segments{same(QStringLiteral("共")), removed(e.mid(1)), inserted(f.mid(1))}));
    }

    void tableDiffKeepsTheLongestCommonSubsequence()
    {
        // 1500 × 1500 cells (below the limit): the interleaved common letters survive as same.
        QString from;
        QString to;
        // Builds a1a1… and a2a2…, where the 750 letters a are the whole common subsequence and no
        // two of them are adjacent.
        for (int i = 0; i < 750; ++i) {
            from += QStringLiteral("a1");
            to += QStringLiteral("a2");
        }
        // The differing first characters < and >, and the differing last characters 1 and 2, leave
        // no prefix or suffix to cut, so the table must cover the full texts.
        const Segments segments = TextDiff::segments(QStringLiteral("<") + from, QStringLiteral(">") + to);
        QString rebuiltFrom;
        QString rebuiltTo;
        qsizetype sameLength = 0;
        for (const TextDiff::Segment &segment : segments) {
            QVERIFY(!segment.text.isEmpty());
            // Same and removed segments in order make up the old text, and same and inserted ones
            // make up the new text. Together the two rebuilt strings show that nothing was lost,
            // doubled or moved.
            if (segment.kind != Kind::inserted)
                rebuiltFrom += segment.text;
            if (segment.kind != Kind::removed)
                rebuiltTo += segment.text;
            if (segment.kind == Kind::same)
                sameLength += segment.text.size();
        }
        QCOMPARE(rebuiltFrom, QStringLiteral("<") + from);
        QCOMPARE(rebuiltTo, QStringLiteral(">") + to);
        // All 750 letters a must be kept. A diff that rebuilt both texts but matched fewer would
        // fail here.
        QCOMPARE(sameLength, qsizetype(750));
        // Neighbouring segments differ in kind, which means that runs of one kind have been
        // merged.
        for (qsizetype i = 1; i < segments.size(); ++i)
            QVERIFY(segments[i].kind != segments[i - 1].kind);
    }

    // Each expected hunk lists the old text, the new text, the context on the left and the context
    // on the right.
    void extractsPlausibleHunks_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("final");
        QTest::addColumn<Hunks>("expected");
        QTest::newRow("both empty") << QString() << QString() << Hunks{};
        QTest::newRow("equal") << QStringLiteral("你好") << QStringLiteral("你好") << Hunks{};
        // The changed run is 型， to 形。, and its punctuation is trimmed from the hunk. The right
        // context starts after the whole run, so it is 好 and not 。好.
        QTest::newRow("punctuation trimmed from the run")
            << QStringLiteral("模型，好") << QStringLiteral("模形。好")
            << Hunks{{QStringLiteral("型"), QStringLiteral("形"), QStringLiteral("模"), QStringLiteral("好")}};
        // Swapping one function word for another gives no hunk. The next two rows show that a
        // function word on just one side does not suppress the change.
        QTest::newRow("function word swap") << QStringLiteral("我的书") << QStringLiteral("我得书") << Hunks{};
        QTest::newRow("function word to other")
            << QStringLiteral("的") << QStringLiteral("好") << Hunks{{QStringLiteral("的"), QStringLiteral("好"), QString(), QString()}};
        QTest::newRow("other to function word")
            << QStringLiteral("好") << QStringLiteral("的") << Hunks{{QStringLiteral("好"), QStringLiteral("的"), QString(), QString()}};
        QTest::newRow("only a comma added") << QStringLiteral("你好世界") << QStringLiteral("你好，世界") << Hunks{};
        QTest::newRow("case only") << QStringLiteral("买了iphone") << QStringLiteral("买了iPhone") << Hunks{};
        // Once blanks and case are ignored, git hub and GitHub are equal, so no hunk remains.
        QTest::newRow("spacing and case only") << QStringLiteral("用 git hub") << QStringLiteral("用 GitHub") << Hunks{};
        // With nothing put in place of the removed text there is no correction pair to report.
        QTest::newRow("pure deletion") << QStringLiteral("你好啊") << QStringLiteral("你好") << Hunks{};
        // 21 characters on both sides are too many for a hunk, while the next row shows that 20
        // are still accepted.
        QTest::newRow("twenty-one characters")
            << QStringLiteral("前") + repeated(QStringLiteral("甲"), 21) + QStringLiteral("后")
            << QStringLiteral("前") + repeated(QStringLiteral("乙"), 21) + QStringLiteral("后") << Hunks{};
        QTest::newRow("twenty characters")
            << QStringLiteral("前") + repeated(QStringLiteral("甲"), 20) + QStringLiteral("后")
            << QStringLiteral("前") + repeated(QStringLiteral("乙"), 20) + QStringLiteral("后")
            << Hunks{{repeated(QStringLiteral("甲"), 20), repeated(QStringLiteral("乙"), 20), QStringLiteral("前"),
                      QStringLiteral("后")}};
        // Of the 46 characters before the change, the nearest 40 are kept: 39 times 前 and then 模.
        // On the right, 40 of 45 remain.
        QTest::newRow("context capped at forty characters")
            << repeated(QStringLiteral("前"), 45) + QStringLiteral("模型") + repeated(QStringLiteral("后"), 45)
            << repeated(QStringLiteral("前"), 45) + QStringLiteral("模形") + repeated(QStringLiteral("后"), 45)
            << Hunks{{QStringLiteral("型"), QStringLiteral("形"), repeated(QStringLiteral("前"), 39) + QStringLiteral("模"),
                      repeated(QStringLiteral("后"), 40)}};
        // Forty of the 41 families are kept, which is 440 UTF-16 units, so the cap does not count
        // units or code points.
        QTest::newRow("context counts clusters")
            << repeated(family, 41) + QStringLiteral("甲") << repeated(family, 41) + QStringLiteral("乙")
            << Hunks{{QStringLiteral("甲"), QStringLiteral("乙"), repeated(family, 40), QString()}};
        // Context is taken from the final text, not the raw one: the first hunk's right side
        // already reads 云段, and the second hunk's left side already contains 形.
        QTest::newRow("two hunks in order")
            << QStringLiteral("这个模型在云端跑得很慢") << QStringLiteral("这个模形在云段跑得很慢")
            << Hunks{{QStringLiteral("型"), QStringLiteral("形"), QStringLiteral("这个模"), QStringLiteral("在云段跑得很慢")},
                     {QStringLiteral("端"), QStringLiteral("段"), QStringLiteral("这个模形在云"), QStringLiteral("跑得很慢")}};
    }
    void extractsPlausibleHunks()
    {
        QFETCH(QString, raw);
        QFETCH(QString, final);
        QFETCH(Hunks, expected);
        QCOMPARE(CorrectionHunkExtractor::hunks(raw, final), expected);
    }
};

QTEST_GUILESS_MAIN(TextDiffTest)
#include "tst_textdiff.moc"
