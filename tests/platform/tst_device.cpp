/*
 * Compares the memory, disk, processor count and chip facts that the assessor reports with what
 * df, nproc and /proc say on the same machine. A second group feeds made-up cpuinfo text and an
 * architecture name to processorFacts, so cases this machine cannot show are covered too. The
 * tests share no state and can run in any order.
 */
#include "linux/platform/LinuxDeviceCapabilityAssessor.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace sovri;

namespace {

// Blocks until the program ends. One that cannot be started gives empty output, which the callers'
// number parsing turns into 0.
QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished();
    return process.readAllStandardOutput().trimmed();
}

// MemTotal of /proc/meminfo in bytes.
quint64 memTotalBytes()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    file.open(QIODevice::ReadOnly);
    // The figure is in units of 1024 bytes: "MemTotal: 2048 kB" loses its nine-character label,
    // leaves 2048 as the first word and gives 2097152.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("MemTotal:"))
            return line.mid(9).trimmed().split(' ').first().toULongLong() * 1024;
    }
    return 0;
}

}  // namespace

class DeviceTest : public QObject {
    Q_OBJECT

private slots:
    void theFiguresAreThoseOfThisMachine()
    {
        QTemporaryDir folder;
        LinuxDeviceCapabilityAssessor assessor(folder.path());
        // df prints a heading and then the figure, in bytes because of -B1, so the last line is
        // the one to read.
        const auto df = [&] {
            return run(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=avail"), folder.path()})
                .split('\n').last().trimmed().toLongLong();
        };
        // Other programs write to the same disk meanwhile: df is read before and after, and a
        // reading that falls outside both by more than 1 MiB is taken again a few times.
        DeviceCapabilitySnapshot snapshot;
        bool withinDf = false;
        QString readings;
        for (int attempt = 0; attempt < 5 && !withinDf; ++attempt) {
            const qint64 before = df();
            snapshot = QCoro::waitFor(assessor.snapshot());
            const qint64 after = df();
            // Free space may rise or fall between the two readings, hence min and max: with 1000
            // MiB before and 990 after, 989 to 1001 MiB is accepted.
            withinDf = snapshot.availableStorageBytes >= std::min(before, after) - (1 << 20)
                && snapshot.availableStorageBytes <= std::max(before, after) + (1 << 20);
            readings += QStringLiteral(" %1 in [%2, %3]").arg(snapshot.availableStorageBytes).arg(before).arg(after);
        }
        QVERIFY2(withinDf, qPrintable(readings));

        QCOMPARE(snapshot.physicalMemoryBytes, memTotalBytes());
        // nproc counts the processors this process may use, which can be fewer than the machine
        // has.
        QCOMPARE(LinuxDeviceCapabilityAssessor::availableProcessorCount(),
                 run(QStringLiteral("nproc"), {}).toInt());

        QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
        QVERIFY(cpuinfo.open(QIODevice::ReadOnly));
        const QByteArray text = cpuinfo.readAll();
        QVERIFY(!snapshot.chipName.isEmpty());
        // Not every architecture writes a model name; without one there is nothing here to compare
        // the chip's name with.
        if (text.contains("model name"))
            QVERIFY(text.contains(snapshot.chipName.toUtf8()));
#if defined(__x86_64__)
        QVERIFY(snapshot.hasSupportedProcessor);
        QCOMPARE(snapshot.supportsFastInference, text.contains(" avx2"));
#endif
    }

    void aMissingFolderHasNoFreeSpace()
    {
        LinuxDeviceCapabilityAssessor assessor(QStringLiteral("/nonexistent/sovri-data"));
        const DeviceCapabilitySnapshot snapshot = QCoro::waitFor(assessor.snapshot());
        // A folder that cannot be measured counts as 0 bytes free, and the other figures are still
        // filled in.
        QCOMPARE(snapshot.availableStorageBytes, 0);
        QVERIFY(snapshot.physicalMemoryBytes > 0);
        QCOMPARE(LinuxDeviceCapabilityAssessor::availableStorageBytes(QString()), 0);
    }

    void processorFacts_data()
    {
        QTest::addColumn<QByteArray>("cpuinfo");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<QString>("chipName");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("fast");

        // The two processors disagree on purpose: name and flags must come from the first.
        const QByteArray intel = "processor\t: 0\nmodel name\t: Intel(R) Core(TM) i7 CPU\nflags\t\t: fpu sse2 avx avx2 fma\n\n"
                                 "processor\t: 1\nmodel name\t: Other\nflags\t\t: fpu\n";
        QTest::newRow("x86-64 with AVX2") << intel << "x86_64" << "Intel(R) Core(TM) i7 CPU" << true << true;
        // Has avx and avx512f but not avx2, so a search for "avx" alone would give the wrong
        // answer.
        QTest::newRow("x86-64 with AVX only")
            << QByteArray("model name\t: Old CPU\nflags\t\t: fpu avx avx512f\n") << "x86_64" << "Old CPU" << true << false;
        // The architecture stands in for the missing name, and fast inference does not hang on
        // AVX2 here.
        QTest::newRow("arm64 without a model name")
            << QByteArray("processor\t: 0\nFeatures\t: fp asimd\nCPU part\t: 0xd0c\n") << "arm64" << "arm64" << true << true;
        QTest::newRow("another architecture") << QByteArray("model name\t: RISC\n") << "riscv64" << "RISC" << false << false;
        // With no text, support still follows from the architecture, while speed needs a flag that
        // was read.
        QTest::newRow("unreadable cpuinfo") << QByteArray() << "x86_64" << "x86_64" << true << false;
    }

    void processorFacts()
    {
        QFETCH(QByteArray, cpuinfo);
        QFETCH(QString, architecture);
        const DeviceCapabilitySnapshot snapshot = LinuxDeviceCapabilityAssessor::processorFacts(cpuinfo, architecture);
        QTEST(snapshot.chipName, "chipName");
        QTEST(snapshot.hasSupportedProcessor, "supported");
        QTEST(snapshot.supportsFastInference, "fast");
    }
};

QTEST_GUILESS_MAIN(DeviceTest)
#include "tst_device.moc"
