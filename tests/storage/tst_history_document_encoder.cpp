// The history's cached encoding must give exactly the bytes of the plain encoder, whatever
// changed between two writes, or a reader of another version would see a different document.

#include "core/storage/repositories/HistoryDocumentEncoder.h"
#include "storage/StorageFixtures.h"

#include <QTest>

#include <cmath>

using namespace sovri;
using namespace fixtures;

// Both tests hold the encoder's bytes against json::encodeDocument for the same list, so the plain
// encoder is the reference and no expected text is written out.
class HistoryDocumentEncoderTest : public QObject {
    Q_OBJECT

private slots:
    void equalsThePlainEncodingAfterEveryKindOfChange()
    {
        // The text carries the characters JSON must escape (quote, backslash, newline, U+0001)
        // next to a slash and non-ASCII text, where two escaping routines could differ.
        HistoryEntry rich = historyEntry(3, 300, QStringLiteral("含 \"引号\" 与\n换行 / slash \\ \u0001"), QStringLiteral("微信"));
        rich.answerText = QStringLiteral("answer");
        rich.processingRoute = HistoryProcessingRoute::local;
        // As a double this sum is 0.30000000000000004, so a number writer that rounds to fewer
        // digits gives different bytes.
        rich.duration = 0.1 + 0.2;
        const QList<QList<HistoryEntry>> writes{
            {},
            {historyEntry(1, 100)},
            {rich, historyEntry(2, 200), historyEntry(1, 100)},                                  // added
            {rich, historyEntry(2, 200, QStringLiteral("edited")), historyEntry(1, 100)},          // changed
            {historyEntry(1, 100), rich},                                                          // reordered, removed
            {historyEntry(1, 100, QStringLiteral("a")), historyEntry(1, 100, QStringLiteral("b"))}, // one id twice
            {historyEntry(1, 100, QStringLiteral("b")), historyEntry(1, 100, QStringLiteral("a"))},
            {},
            {rich},
        };
        // One encoder serves the whole sequence, so each write meets what the previous one left
        // behind. A new encoder per step would test first writes alone.
        HistoryDocumentEncoder encoder;
        for (qsizetype i = 0; i < writes.size(); ++i)
            QVERIFY2(encoder.encode(writes.at(i)) == json::encodeDocument(writes.at(i)), qPrintable(QString::number(i)));
    }

    void aRefusedEntryWritesNothingAndKeepsTheEncoderUsable()
    {
        HistoryDocumentEncoder encoder;
        const QList<HistoryEntry> good{historyEntry(1, 100), historyEntry(2, 200)};
        encoder.encode(good);
        // Built like the second good entry and differing in duration alone, so the refused list
        // closely resembles the one just encoded.
        HistoryEntry bad = historyEntry(2, 200);
        bad.duration = std::nan("");
        QVERIFY_THROWS_EXCEPTION(json::EncodingError, encoder.encode({historyEntry(1, 100), bad}));
        QCOMPARE(encoder.encode(good), json::encodeDocument(good));
    }
};

QTEST_GUILESS_MAIN(HistoryDocumentEncoderTest)
#include "tst_history_document_encoder.moc"
