/*
 * Checks the rule that decides whether a device should run AI locally, and the JSON form of the
 * result. A capability snapshot goes into the LocalAIReadiness constructor, which derives a
 * recommendation and two separate flags for memory and storage. Decoding takes another path: it
 * reads the derived values from the document and requires them to be there. The table rows sit on
 * and just beside the limits, so a changed comparison operator shows up at once.
 */
#include "core/model/device/LocalAIReadiness.h"

#include <QTest>

using namespace sovri;

namespace {

// Unsigned, like the memory column; storage uses a signed copy because its column is qint64.
constexpr quint64 GiB = 1ull << 30;

}  // namespace

class DeviceReadinessTest : public QObject {
    Q_OBJECT

private slots:
    // Processor support and fast inference are decided first: without either one the answer is
    // localUnavailable, however much memory or storage there is. After that, both resources have
    // to suffice for localRecommended, and otherwise the answer is remoteRecommended. The two
    // resource flags are worked out in every case, so they stay meaningful on unsupported devices.
    void verdict_data()
    {
        QTest::addColumn<bool>("processor");
        QTest::addColumn<bool>("fastInference");
        QTest::addColumn<quint64>("memory");
        QTest::addColumn<qint64>("storage");
        QTest::addColumn<LocalAIRecommendation>("recommendation");
        QTest::addColumn<bool>("comfortableMemory");
        QTest::addColumn<bool>("enoughStorage");
        // Qt Test checks each cell against its column type, so an unsigned value in the storage
        // column would be rejected when the row is built.
        const qint64 storageGiB = qint64(GiB);
        // Both limits are inclusive: exactly 16 GiB of memory and 10 GiB of storage are enough.
        // The next two rows take away one byte from each in turn and change only the matching flag
        // and the recommendation.
        QTest::newRow("exactly at both thresholds") << true << true << 16 * GiB << 10 * storageGiB
                                                    << LocalAIRecommendation::localRecommended << true << true;
        QTest::newRow("one byte short of memory") << true << true << 16 * GiB - 1 << 10 * storageGiB
                                                  << LocalAIRecommendation::remoteRecommended << false << true;
        QTest::newRow("one byte short of storage") << true << true << 16 * GiB << 10 * storageGiB - 1
                                                   << LocalAIRecommendation::remoteRecommended << true << false;
        QTest::newRow("8 GiB, 500 GB free") << true << true << 8 * GiB << qint64(500'000'000'000)
                                            << LocalAIRecommendation::remoteRecommended << false << true;
        QTest::newRow("storage unreadable") << true << true << 64 * GiB << qint64(0)
                                            << LocalAIRecommendation::remoteRecommended << true << false;
        // A signed value is compared here. Converted to unsigned, -1 would become the largest
        // 64-bit number and pass as plenty of storage.
        QTest::newRow("negative storage") << true << true << 64 * GiB << qint64(-1)
                                          << LocalAIRecommendation::remoteRecommended << true << false;
        // 2^63 does not fit in a qint64. Had the memory check gone through a signed type, this
        // amount would turn negative and fail the limit.
        QTest::newRow("memory beyond the signed range") << true << true << (quint64(1) << 63) << 10 * storageGiB
                                                        << LocalAIRecommendation::localRecommended << true << true;
        // This row and the next switch off one capability each, showing that either is enough to
        // rule out local use.
        QTest::newRow("no fast inference") << true << false << 64 * GiB << qint64(1'000'000'000'000)
                                           << LocalAIRecommendation::localUnavailable << true << true;
        QTest::newRow("unsupported processor") << false << true << 64 * GiB << qint64(1'000'000'000'000)
                                               << LocalAIRecommendation::localUnavailable << true << true;
        QTest::newRow("unsupported and short") << false << false << 4 * GiB << qint64(0)
                                               << LocalAIRecommendation::localUnavailable << false << false;
    }
    void verdict()
    {
        QFETCH(bool, processor);
        QFETCH(bool, fastInference);
        QFETCH(quint64, memory);
        QFETCH(qint64, storage);
        QFETCH(LocalAIRecommendation, recommendation);
        QFETCH(bool, comfortableMemory);
        QFETCH(bool, enoughStorage);
        // Aggregate initialization goes by position: the two flags are adjacent and both bool, so
        // swapping them would compile without an error.
        const DeviceCapabilitySnapshot device{QStringLiteral("Test CPU"), processor, fastInference, memory, storage};
        const LocalAIReadiness readiness(device);
        QCOMPARE(readiness.recommendation, recommendation);
        QCOMPARE(readiness.hasComfortableMemory, comfortableMemory);
        QCOMPARE(readiness.hasEnoughStorage, enoughStorage);
        // The snapshot is kept unchanged inside the result, which is what allows the verdict to be
        // worked out again later.
        QCOMPARE(readiness.device, device);
    }

    void readinessRoundTripsByteForByte()
    {
        // The sizes are 10 * 2^30 and 16 * 2^30 bytes, exactly on the limits. The stored verdict
        // therefore agrees with the rule, and the comparison with a newly computed result can
        // hold.
        const QByteArray document = R"({"device":{"availableStorageBytes":10737418240,"chipName":"AMD Ryzen 7 7840U",)"
                                    R"("hasSupportedProcessor":true,"physicalMemoryBytes":17179869184,)"
                                    R"("supportsFastInference":true},"hasComfortableMemory":true,"hasEnoughStorage":true,)"
                                    R"("recommendation":"localRecommended"})";
        const auto decoded = json::decodeDocument<LocalAIReadiness>(document);
        QCOMPARE(decoded, LocalAIReadiness(decoded.device));
        QCOMPARE(json::encodeDocument(decoded), document);
    }

    void incompleteDocumentsFail_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("path");
        // A complete device object for the rows whose error lies outside it. Each document has one
        // fault, so the reported path is unambiguous.
        const QByteArray device = R"({"availableStorageBytes":0,"chipName":"x","hasSupportedProcessor":true,)"
                                  R"("physicalMemoryBytes":0,"supportsFastInference":false})";
        // A missing derived flag is an error, although it could be computed from the device.
        QTest::newRow("missing flag")
            << QByteArray(R"({"device":)" + device + R"(,"hasComfortableMemory":true,"recommendation":"localUnavailable"})")
            << "hasEnoughStorage";
        QTest::newRow("unknown recommendation")
            << QByteArray(R"({"device":)" + device
                          + R"(,"hasComfortableMemory":true,"hasEnoughStorage":true,"recommendation":"local"})")
            << "recommendation";
        // The path names the outer key first, so the same kind of fault in the nested device can
        // be told from one at the top level.
        QTest::newRow("device key missing")
            << QByteArray(R"({"device":{"chipName":"x","hasSupportedProcessor":true,"physicalMemoryBytes":0,)"
                          R"("supportsFastInference":false},"hasComfortableMemory":true,"hasEnoughStorage":true,)"
                          R"("recommendation":"localUnavailable"})")
            << "device.availableStorageBytes";
        // Memory is unsigned, and -1 would wrap to 2^64 - 1 and look like a very large machine.
        // The decoder has to refuse it.
        QTest::newRow("negative memory")
            << QByteArray(R"({"device":{"availableStorageBytes":0,"chipName":"x","hasSupportedProcessor":true,)"
                          R"("physicalMemoryBytes":-1,"supportsFastInference":false},"hasComfortableMemory":true,)"
                          R"("hasEnoughStorage":true,"recommendation":"localUnavailable"})")
            << "device.physicalMemoryBytes";
    }
    void incompleteDocumentsFail()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, path);
        // An accepted document ends in QFAIL, so each row needs both an exception and the right
        // path.
        try {
            json::decodeDocument<LocalAIReadiness>(document);
            QFAIL("decoding should have failed");
        } catch (const json::DecodingError& error) {
            QCOMPARE(error.path(), path);
        }
    }
};

QTEST_GUILESS_MAIN(DeviceReadinessTest)
#include "tst_devicereadiness.moc"
