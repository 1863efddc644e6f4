/*
 * Checks that GraphemeClusters cuts text at user-perceived characters, never inside an emoji
 * sequence, a flag or an accented letter. The first data-driven test compares count, split and
 * boundaries on the same text, so the three must agree. The second takes whole clusters from the
 * front or the back, and the last stops forEach through its callback. Offsets are UTF-16 positions
 * in the QString, while counts are in clusters.
 */
#include "core/text/GraphemeClusters.h"

#include <QTest>

using namespace sovri;

namespace {
// Four emoji of two UTF-16 units each and three zero-width joiners: 11 units, but one cluster.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
// Two regional indicators, 4 UTF-16 units, which together form one flag.
const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3");
const QString accented = QStringLiteral("e\u0301");
} // namespace

class GraphemeClustersTest : public QObject {
    Q_OBJECT

private slots:
    void countsUserPerceivedCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("clusters");
        QTest::newRow("empty") << QString() << qsizetype(0);
        QTest::newRow("ascii") << QStringLiteral("abc") << qsizetype(3);
        QTest::newRow("chinese") << QStringLiteral("你好世界") << qsizetype(4);
        QTest::newRow("family emoji") << family << qsizetype(1);
        QTest::newRow("flag") << flag << qsizetype(1);
        // Regional indicators pair up from the left, so four in a row are two flags, not one long
        // cluster.
        QTest::newRow("two flags") << flag + flag << qsizetype(2);
        QTest::newRow("combining accent") << accented << qsizetype(1);
        // CR and LF stay together, which leaves the clusters a, CRLF and b.
        QTest::newRow("crlf") << QStringLiteral("a\r\nb") << qsizetype(3);
        QTest::newRow("flag after emoji") << QStringLiteral("\U0001F600") + flag << qsizetype(2);
        // Pairing of the indicators must start afresh after the joined emoji, giving 1 + 2
        // clusters.
        QTest::newRow("flag after family") << family + flag + flag << qsizetype(3);
        QTest::newRow("mixed") << QStringLiteral("好") + family + accented + flag + QStringLiteral("x") << qsizetype(5);
    }
    void countsUserPerceivedCharacters()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, clusters);
        QCOMPARE(GraphemeClusters::count(text), clusters);
        QCOMPARE(GraphemeClusters::split(text).size(), clusters);
        // Joining the pieces must give back the text unit for unit, so split neither drops nor
        // normalizes anything.
        QCOMPARE(GraphemeClusters::split(text).join(QString()), text);
        const QList<qsizetype> bounds = GraphemeClusters::boundaries(text);
        // Boundaries include both ends, hence one more than the clusters. Empty text still has the
        // single boundary 0, which makes front and back valid there.
        QCOMPARE(bounds.size(), clusters + 1);
        QCOMPARE(bounds.front(), qsizetype(0));
        QCOMPARE(bounds.back(), text.size());
    }

    void takesWholeClustersFromEitherEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // Four clusters of 2, 11, 1 and 4 UTF-16 units, so cutting by units instead of clusters
        // would show at once.
        const QString mixed = accented + family + QStringLiteral("中") + flag;
        QTest::newRow("zero") << mixed << qsizetype(0) << QString() << QString();
        QTest::newRow("negative") << mixed << qsizetype(-1) << QString() << QString();
        QTest::newRow("one") << mixed << qsizetype(1) << accented << flag;
        // The last two clusters come back in text order, not reversed.
        QTest::newRow("two") << mixed << qsizetype(2) << accented + family << QStringLiteral("中") + flag;
        QTest::newRow("all") << mixed << qsizetype(4) << mixed << mixed;
        QTest::newRow("more than all") << mixed << qsizetype(9) << mixed << mixed;
        QTest::newRow("empty") << QString() << qsizetype(3) << QString() << QString();
    }
    void takesWholeClustersFromEitherEnd()
    {
        QFETCH(QString, text);
        QFETCH(qsizetype, n);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QCOMPARE(GraphemeClusters::first(text, n), first);
        QCOMPARE(GraphemeClusters::last(text, n), last);
    }

    void iterationCanStopEarly()
    {
        QList<qsizetype> starts;
        // The callback returns true to go on. Its second call sees two starts and returns false,
        // so the accented letter is never visited and the starts are 0 and 11.
        GraphemeClusters::forEach(family + flag + accented, [&](qsizetype start, qsizetype) {
            starts.append(start);
            return starts.size() < 2;
        });
        QCOMPARE(starts, (QList<qsizetype>{0, family.size()}));
    }
};

QTEST_GUILESS_MAIN(GraphemeClustersTest)
#include "tst_graphemeclusters.moc"
