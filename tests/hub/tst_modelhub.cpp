#include "core/async/CancellationError.h"
#include "core/model/SovriError.h"
#include "intelligence/hub/Hub.h"
#include "tests/support/LoopbackHub.h"
#include "tests/support/Settle.h"

#include "TestLanguageModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

const QString repository = QStringLiteral("sovri-test/tiny-GGUF");
const QString modelFile = QStringLiteral("tiny-Q4_K_M.gguf");

QStringList leftovers(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".incomplete")) || path.endsWith(QLatin1String(".resume-data")))
            found.append(QFileInfo(path).fileName());
    }
    return found;
}

// Bytes this process has read from files so far, page cache included.
qint64 bytesRead()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class ModelHubTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_cache = std::make_unique<QTemporaryDir>();
        m_hub = std::make_unique<LoopbackHub>();
        QTemporaryDir scratch;
        const QString modelPath = scratch.filePath(QStringLiteral("model.gguf"));
        TestLanguageModel::write(modelPath.toStdString());
        m_model = readAll(modelPath);
        QVERIFY(m_model.size() > 100000);
        m_hub->addFile(modelFile, m_model, true);
        m_hub->addFile(QStringLiteral("tiny-Q8_0.gguf"), QByteArray(1000, 'x'), true);
        m_hub->addFile(QStringLiteral("README.md"), "A tiny model.\n", false);
    }

    void identifiers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QString>("quantisation");
        QTest::newRow("with quantisation") << "unsloth/Qwen3.5-4B-GGUF:Q4_K_M" << true << "unsloth/Qwen3.5-4B-GGUF"
                                           << "Q4_K_M";
        QTest::newRow("repository only") << "a/b" << true << "a/b" << "";
        QTest::newRow("no namespace") << "Qwen3.5-4B-GGUF" << false << "" << "";
        QTest::newRow("three parts") << "a/b/c" << false << "" << "";
        QTest::newRow("dot dot") << "../b" << false << "" << "";
        QTest::newRow("empty tag") << "a/b:" << false << "" << "";
        QTest::newRow("path in tag") << "a/b:../x" << false << "" << "";
        QTest::newRow("space") << "a /b" << false << "" << "";
        QTest::newRow("trailing line feed") << "a/b\n" << false << "" << "";
        QTest::newRow("line feed after the tag") << "a/b:Q4\n" << false << "" << "";
    }

    void identifiers()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto identifier = ModelIdentifier::parse(text);
        QCOMPARE(identifier.has_value(), valid);
        if (valid) {
            QFETCH(QString, repository);
            QFETCH(QString, quantisation);
            QCOMPARE(identifier->repository(), repository);
            QCOMPARE(identifier->quantisation, quantisation);
        }
    }

    void identifierSelectsItsFile()
    {
        const auto identifier = ModelIdentifier::parse(QStringLiteral("a/b:Q4_K_M"));
        QVERIFY(identifier->selects(QStringLiteral("tiny-Q4_K_M.gguf")));
        QVERIFY(identifier->selects(QStringLiteral("sub/Tiny-q4_k_m.GGUF")));
        QVERIFY(!identifier->selects(QStringLiteral("tiny-Q8_0.gguf")));
        QVERIFY(!identifier->selects(QStringLiteral("Q4_K_M.md")));
        QVERIFY(!identifier->selects(QStringLiteral("Q4_K_M/readme.txt")));
    }

    void invalidRepositoryIsRefusedWithItsText_data()
    {
        QTest::addColumn<QString>("repository");
        QTest::newRow("no namespace") << "no-namespace";
        QTest::newRow("trailing line feed") << "a/b\n";
    }
    void invalidRepositoryIsRefusedWithItsText()
    {
        QFETCH(QString, repository);
        ModelHubClient client(m_hub->base(), m_cache->path());
        try {
            awaitTask(client.listFiles(repository, QStringLiteral("main"), {}));
            QFAIL("listed an invalid repository");
        } catch (const ModelHubError &error) {
            QCOMPARE(error.kind(), ModelHubError::Kind::invalidIdentifier);
            QCOMPARE(error.description(), QStringLiteral("Invalid Hugging Face repository ID: '") + repository
                                              + QStringLiteral("'. Expected format 'namespace/name'."));
            QCOMPARE(userFacingErrorText(QStringLiteral("下载失败"), std::make_exception_ptr(error)),
                     QStringLiteral("下载失败：") + error.description());
        }
    }

    void baseAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("public hub") << "https://huggingface.co" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:8080" << true;
        QTest::newRow("localhost http") << "http://localhost:8080" << true;
        QTest::newRow("remote http") << "http://example.com" << false;
        QTest::newRow("credentials") << "https://user:secret@example.com" << false;
        QTest::newRow("ftp") << "ftp://example.com" << false;
    }

    void baseAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(ModelHubClient::isAcceptableBaseAddress(QUrl(address)), accepted);
    }

    void listingGivesSizesAndChecksums()
    {
        ModelHubClient client(m_hub->base(), m_cache->path());
        const auto files = awaitTask(client.listFiles(repository, QStringLiteral("main"), {}));
        QCOMPARE(files.size(), 3); // the directory entry is skipped
        const auto model = std::find_if(files.begin(), files.end(), [](const ModelHubFile &f) { return f.path == modelFile; });
        QVERIFY(model != files.end());
        QCOMPARE(model->size, m_model.size());
        QCOMPARE(model->sha256,
                 QString::fromLatin1(QCryptographicHash::hash(m_model, QCryptographicHash::Sha256).toHex()));
    }

    void listingTakesOnlyWholeByteCounts_data()
    {
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<qint64>("size");  // -1: the listing is refused
        QTest::newRow("whole") << QByteArray(R"([{"type":"file","path":"a","size":12}])") << qint64(12);
        QTest::newRow("large-file size wins") << QByteArray(R"([{"type":"file","path":"a","size":1,"lfs":{"oid":"AB","size":4096}}])")
                                              << qint64(4096);
        QTest::newRow("beyond 64 bits") << QByteArray(R"([{"type":"file","path":"a","size":1.23456e83}])") << qint64(-1);
        QTest::newRow("2^63") << QByteArray(R"([{"type":"file","path":"a","size":9223372036854775808}])") << qint64(-1);
        QTest::newRow("fraction") << QByteArray(R"([{"type":"file","path":"a","size":1.5}])") << qint64(-1);
        QTest::newRow("negative") << QByteArray(R"([{"type":"file","path":"a","size":-1}])") << qint64(-1);
        QTest::newRow("large-file size beyond 64 bits")
            << QByteArray(R"([{"type":"file","path":"a","size":1,"lfs":{"oid":"AB","size":1e300}}])") << qint64(-1);
    }
    void listingTakesOnlyWholeByteCounts()
    {
        QFETCH(QByteArray, listing);
        QFETCH(qint64, size);
        try {
            const QList<ModelHubFile> files = ModelHubClient::parseFileListing(listing);
            QCOMPARE(files.size(), 1);
            QCOMPARE(files.first().size, size);
        } catch (const ModelHubError &error) {
            QCOMPARE(size, qint64(-1));
            QCOMPARE(error.kind(), ModelHubError::Kind::invalidListing);
        }
    }

    void fullDownloadFollowsTheRedirectAndVerifies()
    {
        ModelHubClient client(m_hub->base(), m_cache->path());
        const auto files = awaitTask(client.listFiles(repository, QStringLiteral("main"), {}));
        QList<ModelHubProgress> reports;
        const QString folder = awaitTask(client.download(
            repository, QStringLiteral("main"), files, [&](const ModelHubProgress &p) { reports.append(p); }, {}));
        QCOMPARE(folder, client.repositoryFolder(repository));
        QVERIFY(folder.startsWith(m_cache->path()));
        QCOMPARE(readAll(folder + QLatin1Char('/') + modelFile), m_model);
        QCOMPARE(readAll(folder + QStringLiteral("/README.md")), QByteArray("A tiny model.\n"));
        QVERIFY(leftovers(m_cache->path()).isEmpty());
        QVERIFY(!reports.isEmpty());
        QCOMPARE(reports.last().completedBytes, reports.last().totalBytes);
        QCOMPARE(reports.last().fraction, 1.0);
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i].completedBytes >= reports[i - 1].completedBytes);

        // Complete files are reused: a second download fetches nothing.
        const auto before = m_hub->storageRequests().size();
        awaitTask(client.download(repository, QStringLiteral("main"), files, {}, {}));
        QCOMPARE(m_hub->storageRequests().size(), before);
    }

    void stalledAndDroppedTransfersResumeWithRange_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::newRow("stall") << int(LoopbackHub::Behaviour::stallAfter);
        QTest::newRow("drop") << int(LoopbackHub::Behaviour::dropAfter);
    }

    void stalledAndDroppedTransfersResumeWithRange()
    {
        QFETCH(int, behaviour);
        const qint64 cut = m_model.size() / 3;
        m_hub->script(modelFile, {LoopbackHub::Behaviour(behaviour), cut});
        ModelHubClient client(m_hub->base(), m_cache->path());
        client.setStallTimeout(300);
        const QList<ModelHubFile> files = {modelFileEntry()};
        const QString folder = awaitTask(client.download(repository, QStringLiteral("main"), files, {}, {}));
        QCOMPARE(readAll(folder + QLatin1Char('/') + modelFile), m_model);
        // Qt may itself send the first request once more when the peer hangs up, so the count can be
        // one higher; what matters is that the transfer starts whole and the resume asks for the rest.
        const auto requests = m_hub->storageRequests();
        QByteArray ranges;
        for (const auto &request : requests)
            ranges += '[' + request.range + ']';
        QVERIFY2(requests.size() == 2 || requests.size() == 3, ranges.constData());
        QCOMPARE(requests.first().range, QByteArray());
        QVERIFY2(requests.last().range == "bytes=" + QByteArray::number(cut) + "-", ranges.constData());
    }

    void pauseKeepsPartialFilesAndResumes()
    {
        m_hub->script(modelFile, {LoopbackHub::Behaviour::stallAfter, 50000});
        ModelHubClient client(m_hub->base(), m_cache->path());
        CancellationToken pause;
        bool cancelled = false;
        try {
            awaitTask(client.download(repository, QStringLiteral("main"), {modelFileEntry()},
                                           [&](const ModelHubProgress &p) {
                                               if (p.completedBytes >= 50000)
                                                   pause.cancel();
                                           },
                                           pause));
        } catch (const CancellationError &) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QCOMPARE(leftovers(m_cache->path()).size(), 2);
        const QString record = client.localPath(repository, modelFile) + QStringLiteral(".resume-data");
        const QJsonObject saved = QJsonDocument::fromJson(readAll(record)).object();
        QCOMPARE(saved.value(QLatin1String("expectedSize")).toDouble(), double(m_model.size()));
        QCOMPARE(saved.value(QLatin1String("entityTag")).toString(), QStringLiteral("\"etag-1\""));
        QCOMPARE(saved.value(QLatin1String("checksum")).toString(), modelFileEntry().sha256);
        QVERIFY(saved.value(QLatin1String("address")).toString().contains(QLatin1String("/resolve/main/")));

        // A fresh client (as after a restart) resumes from the partial file.
        ModelHubClient later(m_hub->base(), m_cache->path());
        const QString folder = awaitTask(later.download(repository, QStringLiteral("main"), {modelFileEntry()}, {}, {}));
        QCOMPARE(readAll(folder + QLatin1Char('/') + modelFile), m_model);
        QCOMPARE(m_hub->storageRequests().last().range, QByteArray("bytes=50000-"));
        QVERIFY(leftovers(m_cache->path()).isEmpty());
    }

    void pauseDuringVerificationStopsAndResumeFinishes()
    {
        // A file that arrived whole but was not verified yet, as a pause or a restart leaves it.
        const qint64 size = qint64(32) << 20;
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(QByteArray(size, '\0'), QCryptographicHash::Sha256).toHex());
        const ModelHubFile file{modelFile, size, sha256, {}};
        ModelHubClient client(m_hub->base(), m_cache->path());
        const QString target = client.localPath(repository, modelFile);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile partial(target + QStringLiteral(".incomplete"));
        QVERIFY(partial.open(QIODevice::WriteOnly) && partial.resize(size));
        partial.close();
        QFile record(target + QStringLiteral(".resume-data"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.write(QJsonDocument(QJsonObject{{QStringLiteral("address"), m_hub->base().toString()},
                                               {QStringLiteral("entityTag"), QStringLiteral("\"etag-1\"")},
                                               {QStringLiteral("expectedSize"), double(size)},
                                               {QStringLiteral("checksum"), sha256}})
                         .toJson());
        record.close();

        // Paused as the file's verification begins: the hashing stops instead of reading it all.
        CancellationToken pause;
        const qint64 before = bytesRead();
        const auto paused = settle(client.download(repository, QStringLiteral("main"), {file},
                                                   [&](const ModelHubProgress &) { pause.cancel(); }, pause));
        QVERIFY(paused.errorAs<CancellationError>());
        const qint64 whilePaused = bytesRead() - before;
        QVERIFY2(whilePaused < size / 2, qPrintable(QString::number(whilePaused)));
        QCOMPARE(leftovers(m_cache->path()).size(), 2);

        // The next download verifies the file and finishes it without fetching anything.
        awaitTask(client.download(repository, QStringLiteral("main"), {file}, {}, {}));
        QVERIFY(bytesRead() - before >= size);
        QVERIFY(m_hub->storageRequests().isEmpty());
        QCOMPARE(QFileInfo(target).size(), size);
        QVERIFY(leftovers(m_cache->path()).isEmpty());
    }

    void checksumMismatchKeepsNothing()
    {
        m_hub->advertiseChecksum(modelFile, QString(64, QLatin1Char('0')));
        ModelHubClient client(m_hub->base(), m_cache->path());
        const auto files = awaitTask(client.listFiles(repository, QStringLiteral("main"), {}));
        QList<ModelHubFile> model;
        std::copy_if(files.begin(), files.end(), std::back_inserter(model),
                     [](const ModelHubFile &f) { return f.path == modelFile; });
        try {
            awaitTask(client.download(repository, QStringLiteral("main"), model, {}, {}));
            QFAIL("a corrupt file was accepted");
        } catch (const ModelHubError &error) {
            QCOMPARE(error.kind(), ModelHubError::Kind::checksumMismatch);
        }
        QVERIFY(leftovers(m_cache->path()).isEmpty());
        QVERIFY(!QFile::exists(client.localPath(repository, modelFile)));
    }

    void pathsStayInsideTheRepositoryFolder()
    {
        ModelHubClient client(m_hub->base(), m_cache->path());
        QVERIFY(client.localPath(repository, QStringLiteral("../escape.gguf")).isEmpty());
        QVERIFY(client.localPath(repository, QStringLiteral("/etc/passwd")).isEmpty());
        QVERIFY(client.localPath(repository, QStringLiteral("a//b")).isEmpty());
        QVERIFY(client.localPath(repository, QStringLiteral("sub/ok.gguf")).startsWith(client.repositoryFolder(repository)));
        try {
            awaitTask(client.download(repository, QStringLiteral("main"),
                                           {ModelHubFile{QStringLiteral("../../escape.gguf"), 4, {}, {}}}, {}, {}));
            QFAIL("an escaping path was accepted");
        } catch (const ModelHubError &error) {
            QCOMPARE(error.kind(), ModelHubError::Kind::unsafePath);
        }
        QVERIFY(!QFile::exists(QDir(m_cache->path()).filePath(QStringLiteral("../escape.gguf"))));
    }

    void missingFileFailsWithItsStatus()
    {
        ModelHubClient client(m_hub->base(), m_cache->path());
        try {
            awaitTask(client.download(repository, QStringLiteral("main"),
                                           {ModelHubFile{QStringLiteral("absent.gguf"), 4, QString(64, QLatin1Char('a')), {}}},
                                           {}, {}));
            QFAIL("a missing file was accepted");
        } catch (const ModelHubError &error) {
            QCOMPARE(error.kind(), ModelHubError::Kind::httpStatus);
        }
        QVERIFY(leftovers(m_cache->path()).isEmpty());
    }

private:
    ModelHubFile modelFileEntry() const
    {
        return ModelHubFile{modelFile, m_model.size(),
                            QString::fromLatin1(QCryptographicHash::hash(m_model, QCryptographicHash::Sha256).toHex()),
                            {}};
    }

    std::unique_ptr<QTemporaryDir> m_cache;
    std::unique_ptr<LoopbackHub> m_hub;
    QByteArray m_model;
};

QTEST_GUILESS_MAIN(ModelHubTest)
#include "tst_modelhub.moc"
