/*
 * Checks how the two model files, one for speech and one for voice activity, are found, downloaded
 * and verified, with a loopback hub serving the bytes. The state follows the files and the running
 * download: available while something is missing, downloading during the transfer, ready once both
 * files are in place, and available again after a failure. A language that is not supported is
 * refused whatever the files are. Tasks and progress signals need the event loop, which settle and
 * the QTRY macros keep running.
 */
#include "linux/speech/WhisperSpeechResources.h"

#include "core/model/SovriError.h"
#include "intelligence/hub/ModelHubError.h"

#include "LoopbackHub.h"
#include "Settle.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace sovri;

namespace {

// Used for both the hub and the resources under test, so the two sides agree on the names. The hub
// is given the path alone, and each test supplies its own bytes.
const WhisperModelFile speechFile{QStringLiteral("ggerganov/whisper.cpp"), QStringLiteral("ggml-base-q5_1.bin")};
const WhisperModelFile vadFile{QStringLiteral("ggml-org/whisper-vad"), QStringLiteral("ggml-silero-v5.1.2.bin")};

// Lists bare names from all subfolders, so a test need not know the folder layout, and a leftover
// partial file shows up too. Hidden files are not listed, as QDir::Hidden is not given.
QStringList filesIn(const QString &folder)
{
    QStringList names;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QFileInfo(it.next()).fileName());
    // QDirIterator promises no order, and the result is compared with a fixed list.
    names.sort();
    return names;
}

} // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void availableThenDownloadingThenReady()
    {
        QTemporaryDir dir;
        LoopbackHub hub;
        const QByteArray speech(300000, 's');
        hub.addFile(speechFile.path, speech, true);
        hub.addFile(vadFile.path, QByteArray(20000, 'v'), true);
        // The speech model's transfer holds after a third, so the download can be seen running.
        hub.script(speechFile.path, {LoopbackHub::Behaviour::holdAfter, 100000});
        WhisperSpeechResources resources(dir.path(), hub.base(), speechFile, vadFile);

        const auto available = resources.status(QStringLiteral("zh_CN"));
        QCOMPARE(available.state, LanguageResourceState::available);
        QCOMPARE(available.message, QStringLiteral("需要准备语音资源"));
        QCOMPARE(available.sourceLanguageIdentifier, QStringLiteral("zh_CN"));
        // One language in one spelling: the resolved locale, not the caller's.
        QCOMPARE(resources.status(QStringLiteral("zh-CN")).sourceLanguageIdentifier, QStringLiteral("zh_CN"));

        QList<ModelHubProgress> progress;
        // Connected before prepare, so the first report cannot be missed. progress() is empty when
        // no download runs, hence the test before the append.
        connect(&resources, &WhisperSpeechResources::progressChanged, this, [&] {
            if (const auto now = resources.progress())
                progress.append(*now);
        });
        auto preparing = resources.prepare(QStringLiteral("zh_CN"));
        // Waits until the transfer has come as far as the hold. It cannot finish from there, so
        // the checks that follow do not race with the download.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().completedBytes >= 100000);
        const auto downloading = resources.status(QStringLiteral("zh_CN"));
        QCOMPARE(downloading.state, LanguageResourceState::downloading);
        QCOMPARE(downloading.message, QStringLiteral("语音资源下载中"));
        // While the speech file is held, at most 100000 + 20000 of the bytes can have arrived, so
        // the fraction stays below 1.
        QVERIFY(progress.last().fraction > 0 && progress.last().fraction < 1);
        // The total covers both files from the start: 300000 + 20000.
        QCOMPARE(progress.last().totalBytes, qint64(320000));
        // A partial file never counts as present.
        QVERIFY(!resources.arePresent());
        // A second caller joins the running download.
        auto joining = resources.ensureFiles();
        // The held rest has to be let go before either task is awaited, since both wait for the
        // same download.
        hub.sendHeld();
        hub.closeHeld();

        auto prepared = settle(std::move(preparing));
        QVERIFY(prepared.value);
        QCOMPARE(prepared.value->state, LanguageResourceState::ready);
        QCOMPARE(prepared.value->message, QStringLiteral("语音资源已准备"));
        QVERIFY(settle(std::move(joining)).value);
        QCOMPARE(resources.status(QStringLiteral("zh_CN")).state, LanguageResourceState::ready);
        // An exact list: it also shows that no partial file is left and that the joined caller
        // brought no second copy.
        QCOMPARE(filesIn(dir.path()), (QStringList{speechFile.path, vadFile.path}));
        QFile model(resources.files().speechModel);
        QVERIFY(model.open(QIODevice::ReadOnly));
        // Compares the whole content, so a piece lost or repeated around the hold would be
        // noticed.
        QCOMPARE(model.readAll(), speech);
        // Progress exists only while a download runs; after the end it is empty again.
        QVERIFY(!resources.progress());
    }

    void aChecksumMismatchKeepsNothing()
    {
        QTemporaryDir dir;
        LoopbackHub hub;
        hub.addFile(vadFile.path, QByteArray(2000, 'v'), true);
        hub.addFile(speechFile.path, QByteArray(5000, 's'), true);
        // The announced checksum does not fit the 5000 bytes served, so the transfer itself
        // completes and the verification is what fails.
        hub.advertiseChecksum(speechFile.path, QString(64, QLatin1Char('0')));
        WhisperSpeechResources resources(dir.path(), hub.base(), speechFile, vadFile);
        auto prepared = settle(resources.prepare(QStringLiteral("en_US")));
        // The hub's reason, in the one text of a missing model whose download failed.
        const auto error = prepared.errorAs<SovriError>();
        // errorAs yields nothing for an error of another type, so this check has to come before
        // the error is used.
        QVERIFY(error);
        QCOMPARE(error->kind(), SovriError::Kind::speechUnavailable);
        QCOMPARE(error->reason(), QStringLiteral("没有语音模型，下载失败：模型文件校验失败，已删除下载的内容"));
        QVERIFY(!filesIn(dir.path()).contains(speechFile.path));
        QVERIFY(std::none_of(filesIn(dir.path()).begin(), filesIn(dir.path()).end(),
                             [](const QString &name) { return name.startsWith(QStringLiteral("ggml-base")); }));
        // The failure leaves no lasting state: the resources are on offer again, so another
        // prepare is possible.
        QCOMPARE(resources.status(QStringLiteral("en_US")).state, LanguageResourceState::available);
    }

    void unsupportedLanguages()
    {
        QTemporaryDir dir;
        // Nothing needs to answer at this address, since the language is refused before any
        // download.
        WhisperSpeechResources resources(dir.path(), QUrl(QStringLiteral("http://127.0.0.1:9")), speechFile, vadFile);
        const auto status = resources.status(QStringLiteral("xx_YY"));
        QCOMPARE(status.state, LanguageResourceState::unsupported);
        // No locale was resolved, so the caller's own spelling comes back.
        QCOMPARE(status.sourceLanguageIdentifier, QStringLiteral("xx_YY"));
        QCOMPARE(status.message, QStringLiteral("此听写语言暂不支持"));
        // The status reports an unsupported language as an ordinary value, while prepare ends in
        // an error that names the language.
        const auto prepared = settle(resources.prepare(QStringLiteral("xx_YY")));
        const auto error = prepared.errorAs<SovriError>();
        QVERIFY(error);
        QCOMPARE(error->reason(), QStringLiteral("不支持语言 xx_YY"));
    }
};

QTEST_GUILESS_MAIN(ResourcesTest)
#include "tst_resources.moc"
