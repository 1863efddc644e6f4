/*
 * Builds delivery records by hand and checks three things: when a receipt allows undo, that a copy
 * with one field changed stops being equal, and which log label each policy value gets. The undo
 * test is table-driven: the data method lists which facts are present, and the test method builds
 * a receipt from each row and compares its answer. The tests share no state, so they can run in
 * any order.
 */
#include "core/model/delivery/DeliveredTextEdit.h"
#include "core/model/delivery/TextDeliveryReceipt.h"
#include "core/model/delivery/TextDeliveryTargetPolicy.h"

#include <QTest>

using namespace sovri;

class TextDeliveryTest : public QObject {
    Q_OBJECT

private slots:
    void undoNeedsEveryIdentifyingFact_data()
    {
        QTest::addColumn<bool>("hasProcess");
        QTest::addColumn<bool>("hasBundle");
        QTest::addColumn<bool>("hasValueFingerprint");
        QTest::addColumn<bool>("hasElementFingerprint");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("canUndo");
        // The one row that allows undo; each row below changes a single fact of it, so a failure
        // names the fact that was missed.
        QTest::newRow("everything") << true << true << true << true << false << true;
        QTest::newRow("no value fingerprint") << true << true << false << true << false << false;
        QTest::newRow("no element fingerprint") << true << true << true << false << false << false;
        QTest::newRow("secure field") << true << true << true << true << true << false;
        QTest::newRow("no process") << false << true << true << true << false << false;
        QTest::newRow("no bundle") << true << false << true << true << false << false;
    }
    void undoNeedsEveryIdentifyingFact()
    {
        QFETCH(bool, hasProcess);
        QFETCH(bool, hasBundle);
        QFETCH(bool, hasValueFingerprint);
        QFETCH(bool, hasElementFingerprint);
        QFETCH(bool, secure);
        QFETCH(bool, canUndo);
        CapturedContext context{.applicationName = QStringLiteral("Kate")};
        if (hasProcess)
            context.processIdentifier = 0;  // zero is present, not absent
        if (hasBundle)
            context.bundleIdentifier = QStringLiteral("org.kde.kate.desktop");
        context.isSecureField = secure;
        TextDeliveryReceipt receipt{.id = QUuid::createUuid(),
                                    .committedAt = QDateTime::currentDateTimeUtc(),
                                    .context = context};
        // Zero and a negative number are valid fingerprints: canUndo must ask whether a value is
        // there, not whether it is nonzero or positive.
        if (hasValueFingerprint)
            receipt.focusedValueFingerprint = 0;
        if (hasElementFingerprint)
            receipt.focusedElementFingerprint = -7;
        QCOMPARE(receipt.canUndo(), canUndo);
    }

    void recordsCompareEveryField()
    {
        // A fixed date keeps the record the same on each run; the copy below moves it from
        // 08:00:00 to 08:00:01, with id and context untouched.
        const TextDeliveryReceipt receipt{.id = QUuid::createUuid(),
                                          .committedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                                          .context = {.applicationName = QStringLiteral("x")}};
        TextDeliveryReceipt later = receipt;
        later.committedAt = later.committedAt.addSecs(1);
        QVERIFY(later != receipt);

        const DeliveredTextEdit edit{.originalSpan = QStringLiteral("在见"),
                                     .correctedSpan = QStringLiteral("再见"),
                                     .applicationName = QStringLiteral("Kate")};
        DeliveredTextEdit withBundle = edit;
        withBundle.bundleIdentifier = QStringLiteral("org.kde.kate.desktop");
        QVERIFY(withBundle != edit);
        // Both contexts were left out of the initializer, so they must read as absent.
        QVERIFY(!edit.contextBefore && !edit.contextAfter);

        QCOMPARE(logLabel(TextDeliveryTargetPolicy::requireCurrent), QLatin1StringView("require-current"));
        QCOMPARE(logLabel(TextDeliveryTargetPolicy::reactivateCaptured), QLatin1StringView("reactivate-captured"));
    }
};

// No window is needed, so the core application is enough.
QTEST_GUILESS_MAIN(TextDeliveryTest)
#include "tst_textdelivery.moc"
