/*
 * Checks TextMetrics::countWords on mixed scripts, where ideographs count one by one and other
 * letters or digits count per unbroken run. Each row gives a text and its expected number of
 * words, and the test slot runs once per row. White space and punctuation end a run, while symbols
 * do not.
 */
#include "core/text/TextMetrics.h"

#include <QTest>

using namespace sovri;

class TextMetricsTest : public QObject {
    Q_OBJECT

private slots:
    void countsWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << QString() << qint64(0);
        QTest::newRow("spaces and punctuation") << QStringLiteral("  , . ！ ") << qint64(0);
        QTest::newRow("chinese") << QStringLiteral("你好世界") << qint64(4);
        QTest::newRow("english") << QStringLiteral("Hello, world!") << qint64(2);
        // Two Latin words and four ideographs add up to 6.
        QTest::newRow("mixed") << QStringLiteral("Hello, world! 你好世界") << qint64(6);
        QTest::newRow("digits") << QStringLiteral("iPhone 15 Pro") << qint64(3);
        QTest::newRow("hyphen separates") << QStringLiteral("e-mail") << qint64(2);
        // The plus neither ends the run nor counts itself, so A+B is one word, unlike e-mail,
        // where the hyphen is punctuation.
        QTest::newRow("plus is a symbol") << QStringLiteral("A+B") << qint64(1);
        // The full stop is punctuation even between digits, so 3 and 14 count separately.
        QTest::newRow("full stop separates") << QStringLiteral("3.14") << qint64(2);
        QTest::newRow("slash separates") << QStringLiteral("and/or") << qint64(2);
        QTest::newRow("hiragana") << QStringLiteral("ひらがな") << qint64(1);
        // The three kanji count singly and the katakana run once: 3 + 1 = 4.
        QTest::newRow("kanji and katakana") << QStringLiteral("日本語テキスト") << qint64(4);
        // An ideograph also ends the run before it: AI is one word, then 模 and 型 add two.
        QTest::newRow("ideographs inside a latin token") << QStringLiteral("AI模型") << qint64(3);
        QTest::newRow("emoji alone") << QStringLiteral("\U0001F600") << qint64(0);
        QTest::newRow("family emoji alone") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << qint64(0);
        // A run needs at least one letter or digit to count, so symbols alone give 0.
        QTest::newRow("symbols only") << QStringLiteral("+ = $") << qint64(0);
        QTest::newRow("hangul") << QStringLiteral("안녕 하세요") << qint64(2);
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << qint64(1);
        QTest::newRow("extension B is not an ideograph scalar") << QStringLiteral("\U00020000") << qint64(1);
        // The combining mark is neither white space nor punctuation and does not split the word.
        QTest::newRow("combining accent stays in its word") << QStringLiteral("cafe\u0301 ok") << qint64(2);
        QTest::newRow("ideographic space separates") << QStringLiteral("abc\u3000def") << qint64(2);
    }
    void countsWords()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QCOMPARE(TextMetrics::countWords(text), words);
    }
};

QTEST_GUILESS_MAIN(TextMetricsTest)
#include "tst_textmetrics.moc"
