/*
 * Checks that the migration status is stored as the text of its case name and read back from that
 * same text. Any other spelling or type is refused with a `DecodingError`.
 */
#include "core/model/LoginItemIdentityMigrationStatus.h"

#include <QTest>

using namespace sovri;

class LoginItemIdentityMigrationStatusTest : public QObject {
    Q_OBJECT

private slots:
    // These texts are the stored form: renaming one would make values written earlier unreadable.
    void storedByCaseName_data()
    {
        QTest::addColumn<LoginItemIdentityMigrationStatus>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("pending") << LoginItemIdentityMigrationStatus::pending << "pending";
        QTest::newRow("completed") << LoginItemIdentityMigrationStatus::completed << "completed";
        QTest::newRow("review") << LoginItemIdentityMigrationStatus::requiresUserReview << "requiresUserReview";
    }
    void storedByCaseName()
    {
        QFETCH(LoginItemIdentityMigrationStatus, status);
        QFETCH(QString, text);
        QCOMPARE(json::encode(status).toString(), text);
        QCOMPARE(json::decodeValue<LoginItemIdentityMigrationStatus>(text), status);
    }

    void otherTextsAreRefused()
    {
        // Case names are matched exactly, so a capital first letter is enough to be refused.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError,
                                 json::decodeValue<LoginItemIdentityMigrationStatus>(QStringLiteral("Pending")));
        // A number is not taken as the position of a case.
        QVERIFY_THROWS_EXCEPTION(json::DecodingError, json::decodeValue<LoginItemIdentityMigrationStatus>(QJsonValue(0)));
    }
};

QTEST_GUILESS_MAIN(LoginItemIdentityMigrationStatusTest)
#include "tst_login_item_identity_migration_status.moc"
