/*
 * Tests the parts of the local model store that need neither a hub nor an engine: marker names,
 * the choice of the model file, download checkpoints and the pure functions that compute a status.
 * The cache tests build a folder of small fake files in a temporary directory and ask
 * LocalModelCache what it makes of them. The checkpoint writer is tested against a write function
 * that blocks on a semaphore, so the order of events does not depend on disk speed. The status
 * tests pass in a status and a report and compare the status that comes back; no files or threads
 * take part.
 */
#include "core/storage/FileSystemError.h"
#include "intelligence/hub/ModelIdentifier.h"
#include "intelligence/local/Local.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <mutex>
#include <thread>

using namespace sovri;

namespace {

// The expected marker, folder and file names below are spelled out from this identifier, so they
// have to change together with it.
const QString model = QStringLiteral("unsloth/Qwen3.5-4B-GGUF:Q4_K_M");

// A failed QVERIFY in here records the failure and leaves only this helper; the calling test goes
// on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The cache folder may not exist yet, and QFile::open does not create missing parent folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class LocalModelFilesTest : public QObject {
    Q_OBJECT

private slots:
    void markerNames_data()
    {
        // The slash becomes two hyphens and the colon one, with a dot in front: "a/b:c" gives
        // ".a--b-c.ready".
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("marker");
        QTest::newRow("design's example") << "mlx-community/Qwen3.5-4B-MLX-4bit"
                                          << ".mlx-community--Qwen3.5-4B-MLX-4bit.ready";
        QTest::newRow("tag") << "a/b:c" << ".a--b-c.ready";
        QTest::newRow("default") << model << ".unsloth--Qwen3.5-4B-GGUF-Q4_K_M.ready";
    }

    void markerNames()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, marker);
        QCOMPARE(LocalModelCache::markerName(identifier), marker);
    }

    void markerCountsOnlyWithItsModelFile()
    {
        QTemporaryDir dir;
        // Models does not exist yet: the first query has to cope with that, and writeMarker has to
        // create the folder.
        LocalModelCache cache(dir.filePath(QStringLiteral("Models")));
        QVERIFY(!cache.isModelReady(model));
        cache.writeMarker(model);
        QVERIFY(QFile::exists(cache.folder() + QStringLiteral("/.unsloth--Qwen3.5-4B-GGUF-Q4_K_M.ready")));
        QVERIFY(!cache.isModelReady(model)); // the model file is missing
        const QString repository = cache.folder() + QStringLiteral("/models--unsloth--Qwen3.5-4B-GGUF/");
        // Neither neighbour may stand in for the model: one has another quantisation, the other is
        // a partial download whose name merely starts with the right one.
        writeFile(repository + QStringLiteral("Qwen3.5-4B-Q8_0.gguf"), "other");
        writeFile(repository + QStringLiteral("Qwen3.5-4B-Q4_K_M.gguf.incomplete"), "part");
        QVERIFY(!cache.isModelReady(model));
        writeFile(repository + QStringLiteral("Qwen3.5-4B-Q4_K_M.gguf"), "GGUF");
        QVERIFY(cache.isModelReady(model));
        QCOMPARE(cache.modelFile(model), repository + QStringLiteral("Qwen3.5-4B-Q4_K_M.gguf"));
    }

    void modelFileIsTheOneTheHubWouldChoose()
    {
        // Of several matching files, the first by path, as in the hub's listing, whatever the
        // order the folder gives them in.
        QTemporaryDir dir;
        LocalModelCache cache(dir.path());
        const QString repository = dir.path() + QStringLiteral("/models--unsloth--Qwen3.5-4B-GGUF/");
        // The order is by character code, not by alphabet: "B" (0x42) comes before "a" (0x61), so
        // B-Q4_K_M.gguf wins although a-Q4_K_M.gguf would lead in a dictionary. The files in sub/
        // sort under "s".
        const QStringList names{QStringLiteral("z-Q4_K_M.gguf"), QStringLiteral("sub/b-q4_k_m.GGUF"),
                                QStringLiteral("m-Q4_K_M.gguf"), QStringLiteral("a-Q4_K_M.gguf"),
                                QStringLiteral("B-Q4_K_M.gguf"), QStringLiteral("sub/a-Q4_K_M.gguf"),
                                QStringLiteral("k-Q4_K_M.gguf"), QStringLiteral("c-Q8_0.gguf")};
        for (const QString &name : names)
            writeFile(repository + name, "GGUF");
        QCOMPARE(cache.modelFile(model), repository + QStringLiteral("B-Q4_K_M.gguf"));
        // The same names given to the hub's selection must yield the same file. If the two rules
        // drifted apart, the cache would look for a file other than the one downloaded.
        QCOMPARE(ModelIdentifier::parse(model)->selectFile(names), QStringLiteral("B-Q4_K_M.gguf"));
    }

    void checkpointRoundTripAndRefusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // Progress above 1 and a negative byte count are still valid here: reading checks that the
        // keys are present and their types right, not the ranges.
        QTest::newRow("valid") << QByteArray(R"({"downloadedBytes":-5,"modelIdentifier":"a/b","progress":1.7,"totalBytes":9})")
                               << true;
        QTest::newRow("missing key") << QByteArray(R"({"modelIdentifier":"a/b","progress":0.5,"totalBytes":9})") << false;
        QTest::newRow("wrong type") << QByteArray(R"({"downloadedBytes":"5","modelIdentifier":"a/b","progress":0.5,"totalBytes":9})")
                                    << false;
        QTest::newRow("not json") << QByteArray("{") << false;
    }

    void checkpointRoundTripAndRefusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QTemporaryDir dir;
        LocalModelCache cache(dir.path());
        writeFile(dir.filePath(LocalModelCache::checkpointFileName()), bytes);
        const auto checkpoint = cache.readCheckpoint();
        QCOMPARE(checkpoint.has_value(), valid);
        if (valid) {
            // The values come back as stored, 1.7 and -5; bringing them into range is left to the
            // status functions.
            QCOMPARE(*checkpoint, (DownloadCheckpoint{QStringLiteral("a/b"), 1.7, -5, 9}));
            cache.saveCheckpoint(*checkpoint);
            // Saving replaces the file written above, and what is read afterwards must equal what
            // was saved.
            QCOMPARE(cache.readCheckpoint(), checkpoint);
        }
    }

    void checkpointWriterKeepsTheLatestOffTheCallersThread()
    {
        // The first write is held on the disk; the saves asked for meanwhile return at once, and
        // only the latest of them is written.
        QSemaphore started;
        QSemaphore release;
        std::mutex mutex;
        QList<DownloadCheckpoint> written;
        std::thread::id writerThread;
        DownloadCheckpointWriter writer([&](const DownloadCheckpoint &checkpoint) {
            {
                std::lock_guard lock(mutex);
                written << checkpoint;
                writerThread = std::this_thread::get_id();
            }
            started.release();
            // The wait is bounded, so a test that fails before it releases the semaphore does not
            // leave the writer's thread blocked for good.
            release.tryAcquire(1, 5000);
        });
        const DownloadCheckpoint first{model, 0.1, 1, 10};
        const DownloadCheckpoint second{model, 0.2, 2, 10};
        const DownloadCheckpoint third{model, 0.3, 3, 10};
        writer.save(first);
        // Only once the first write has begun is it certain that the next two saves arrive while
        // it is under way.
        QVERIFY(started.tryAcquire(1, 5000));
        QElapsedTimer timer;
        timer.start();
        writer.save(second);
        writer.save(third);
        // The write is held for up to 5 seconds, so a save that waited for it would go well past 2
        // seconds.
        QVERIFY2(timer.elapsed() < 2000, "a save waited for the disk");
        // One permit for the write being held and one for the third checkpoint, whose write passes
        // through the same function.
        release.release(2);
        writer.flush();
        std::lock_guard lock(mutex);
        // The second checkpoint was replaced by the third while it waited, so it never reaches the
        // disk.
        QCOMPARE(written, (QList<DownloadCheckpoint>{first, third}));
        QVERIFY(writerThread != std::this_thread::get_id());
    }

    void discardDeletesOnlyPartialFiles()
    {
        QTemporaryDir dir;
        LocalModelCache cache(dir.filePath(QStringLiteral("Models")));
        cache.removeDownloadArtifacts(); // no folder yet: nothing to do

        const QString root = cache.folder();
        writeFile(root + QStringLiteral("/models--a--b/model-Q4.gguf.incomplete"), "x");
        writeFile(root + QStringLiteral("/models--a--b/model-Q4.gguf.resume-data"), "{}");
        // A hidden file two levels down in another repository: the sweep has to go through
        // subfolders and include names that start with a dot.
        writeFile(root + QStringLiteral("/models--c--d/deep/.hidden.incomplete"), "x");
        writeFile(root + QStringLiteral("/models--a--b/done.gguf"), "GGUF");
        cache.writeMarker(QStringLiteral("a/b:Q4"));
        cache.saveCheckpoint({QStringLiteral("a/b:Q4"), 0.5, 1, 2});

        // The checkpoint goes with the partial files, as it describes a download that can no
        // longer be resumed; the finished file and its marker stay.
        cache.removeDownloadArtifacts();
        QVERIFY(!QFile::exists(root + QStringLiteral("/models--a--b/model-Q4.gguf.incomplete")));
        QVERIFY(!QFile::exists(root + QStringLiteral("/models--a--b/model-Q4.gguf.resume-data")));
        QVERIFY(!QFile::exists(root + QStringLiteral("/models--c--d/deep/.hidden.incomplete")));
        QVERIFY(!QFile::exists(root + QLatin1Char('/') + LocalModelCache::checkpointFileName()));
        QVERIFY(QFile::exists(root + QStringLiteral("/models--a--b/done.gguf")));
        QVERIFY(QFile::exists(root + QStringLiteral("/.a--b-Q4.ready")));
    }

    void startingStatuses()
    {
        // Out of range on purpose: the paused status below must show 1.7 as 1.0 and -5 bytes as 0.
        const DownloadCheckpoint own{model, 1.7, -5, 100};
        const DownloadCheckpoint other{QStringLiteral("other/model:Q4"), 0.5, 5, 10};

        const auto fresh = LocalModelStatusTransitions::initial(model, false, std::nullopt);
        QCOMPARE(fresh, LocalModelStatus(LocalModelState::ready, model, 0,
                                         QStringLiteral("首次使用时下载约 3.03 GB 的本地模型"), 0, 0));
        // A cached model wins over a checkpoint left for the same identifier.
        const auto ready = LocalModelStatusTransitions::initial(model, true, own);
        QCOMPARE(ready.state, LocalModelState::ready);
        QCOMPARE(ready.progress, 1.0);
        QCOMPARE(ready.message, QStringLiteral("模型已缓存在本机，使用时加载"));
        // A checkpoint for another model counts as none, so the status equals the fresh one.
        QCOMPARE(LocalModelStatusTransitions::initial(model, false, other), fresh);

        const auto paused = LocalModelStatusTransitions::initial(model, false, own);
        QCOMPARE(paused, LocalModelStatus(LocalModelState::paused, model, 1.0,
                                          QStringLiteral("本地模型下载已暂停，可继续下载"), 0, 100));
        const auto resuming = LocalModelStatusTransitions::loadBegins(model, own);
        QCOMPARE(resuming, LocalModelStatus(LocalModelState::downloading, model, 1.7,
                                            QStringLiteral("正在继续下载本地模型"), 0, 100));
        QCOMPARE(LocalModelStatusTransitions::loadBegins(model, other).message, QStringLiteral("正在检查并下载本地模型"));
        // A clamp built on comparisons can let NaN through, so the case needs a check of its own.
        QCOMPARE(LocalModelStatusTransitions::initial(model, false, DownloadCheckpoint{model, std::nan(""), 1, 2}).progress,
                 0.0);
    }

    void progressReports_data()
    {
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("message");
        QTest::addColumn<double>("progress");
        QTest::newRow("never back") << 0.5 << 0.426 << "正在下载本地模型 · 50%" << 0.5;
        // 99.9 percent is shown as 99, not rounded up to 100 while bytes are still to come.
        QTest::newRow("truncated") << 0.0 << 0.999 << "正在下载本地模型 · 99%" << 0.999;
        QTest::newRow("nan keeps") << 0.3 << std::nan("") << "正在下载本地模型 · 30%" << 0.3;
        QTest::newRow("done") << 0.9 << 1.0 << "模型已下载，正在加载" << 1.0;
    }

    void progressReports()
    {
        QFETCH(double, previous);
        QFETCH(double, fraction);
        QFETCH(QString, message);
        QFETCH(double, progress);
        const LocalModelStatus current(LocalModelState::downloading, model, previous, QString(), 100, 1000);
        // The report's 50 bytes are below the 100 already shown, as after a restarted transfer.
        // Without an elapsed time no speed can be worked out.
        const auto next = LocalModelStatusTransitions::progress(current, model, {50, 1000, fraction}, std::nullopt, 0);
        QCOMPARE(next.message, message);
        QCOMPARE(next.progress, progress);
        QCOMPARE(next.state, progress >= 1 ? LocalModelState::loading : LocalModelState::downloading);
        QCOMPARE(next.downloadedBytes, 100); // never decreases
    }

    void speedComesFromNewBytesOnly()
    {
        LocalModelStatus status(LocalModelState::downloading, model, 0.1, QString(), 100, 1000);
        // The speed is the new bytes over the elapsed seconds: (300 - 100) / 2.0 = 100 bytes per
        // second.
        status = LocalModelStatusTransitions::progress(status, model, {300, 1000, 0.3}, 2.0, 100);
        QCOMPARE(status.bytesPerSecond, std::optional<double>(100.0));
        // The same count again: the previous speed stays.
        status = LocalModelStatusTransitions::progress(status, model, {300, 1000, 0.3}, 1.0, 300);
        QCOMPARE(status.bytesPerSecond, std::optional<double>(100.0));
        // A paused download has no speed, but it keeps its byte count for the display.
        QCOMPARE(LocalModelStatusTransitions::paused(status).bytesPerSecond, std::nullopt);
        QCOMPARE(LocalModelStatusTransitions::paused(status).downloadedBytes, 300);
    }
};

// The test class is defined in a .cpp file, so its moc output has to be included after it, as done
// below.
QTEST_GUILESS_MAIN(LocalModelFilesTest)
#include "tst_localmodelfiles.moc"
