// The API key's whole life with every log category on: an older version's data folder migrated
// with the key still in its settings, the key moved into a real keyring, a preferences round trip,
// a remote call with it against a loopback server and one with a wrong key. Then the data folder,
// every file of the test, the captured logs, notices and error texts are searched for the key: it
// is nowhere. Every document is owner-only, and so is the data folder.

#include "core/storage/Storage.h"
#include "intelligence/remote/OpenAICompatibleRemoteLanguageModelRuntime.h"
#include "intelligence/remote/OpenAICompatibleRuntimeError.h"
#include "remote/ScriptedHTTPServer.h"
#include "storage/StorageFixtures.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/Settle.h"

#include <QDirIterator>
#include <QLoggingCategory>
#include <QMutex>
#include <QTest>
#include <QUrl>

using namespace sovri;
using namespace fixtures;

namespace {

// The "+" makes the key's percent-encoded form differ from the key itself.
const QString sentinel = QStringLiteral("sk-sentinel+3b8e61f0d2a94c57");

// The forms that would give the key away: the key and pieces of it as they stand, and the whole key
// base64-encoded (both alphabets, at each of the three alignments it can have inside a longer
// encoded text: only the characters that depend on the key alone) and percent-encoded (as a URL
// encoder leaves it, and with every byte encoded, in either case).
QList<QByteArray> givenAwayForms()
{
    const QByteArray key = sentinel.toUtf8();
    QList<QByteArray> forms{key, QByteArrayLiteral("3b8e61f0"), QByteArrayLiteral("d2a94c57")};
    for (const auto alphabet : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
        for (int offset = 0; offset < 3; ++offset) {
            const QByteArray encoded = (QByteArray(offset, '\0') + key).toBase64(alphabet);
            const qsizetype first = (8 * offset + 5) / 6;
            const qsizetype last = (8 * (offset + key.size())) / 6;
            forms << encoded.mid(first, last - first);
        }
    }
    const QByteArray fully = QUrl::toPercentEncoding(sentinel, QByteArray(), key);
    forms << QUrl::toPercentEncoding(sentinel) << fully << fully.toLower();
    return forms;
}

QMutex capturedMutex;
QStringList captured;  // every log message, from any thread

void capture(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    const QMutexLocker locker(&capturedMutex);
    captured << QString::fromUtf8(context.category ? context.category : "") + QStringLiteral(": ") + message;
}

// Every category on and every message captured until stop(): the previous handler and rules come
// back on every way out of the test, a failed check included.
class LogCapture {
public:
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        m_previous = qInstallMessageHandler(&capture);
    }
    ~LogCapture() { stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void stop()
    {
        if (!m_capturing)
            return;
        m_capturing = false;
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }

private:
    QtMessageHandler m_previous = nullptr;
    bool m_capturing = true;
};

const QByteArray reply = R"({"model":"served","choices":[{"message":{"content":"好"},"finish_reason":"stop"}]})";

}  // namespace

class SecretScanTest : public QObject {
    Q_OBJECT

private:
    PrivateSecretService m_service;

private slots:
    void theKeyIsFoundNowhereButTheKeyring()
    {
        if (const QString failure = m_service.startBus(); !failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no D-Bus session could be started: ") + failure));
        if (const QString failure = m_service.startKeyring(); !failure.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no Secret Service could be started: ") + failure));

        LogCapture logs;
        QStringList texts;  // notices and error texts the user could read
        const auto notice = [&texts](const QString& text) { texts << text; };
        const auto keyring = std::make_shared<LinuxSecretStore>(QStringLiteral("app.sovri.mac.scan"), QStringLiteral("api-key"));

        ScriptedHTTPServer server;
        server.setHandler([](const RecordedRequest& request) {
            if (request.header("Authorization") != "Bearer " + sentinel.toUtf8())
                return ScriptedResponse::json(R"({"error":{"message":"invalid api key"}})", 401);
            return ScriptedResponse::json(reply);
        });

        // An older version's folder, its settings holding the key.
        const QString parent = m_service.filePath(QStringLiteral("share"));
        const ApplicationPaths legacy(parent + QStringLiteral("/com.dolvane.quorrel"));
        const ApplicationPaths current(parent + QStringLiteral("/app.sovri.mac"));
        UserPreferences older;
        older.remoteProvider = RemoteProviderConfiguration(RemoteProviderKind::custom, QString::fromUtf8(server.base("/v1")),
                                                           QStringLiteral("model"), sentinel, RemoteContextSharing::full());
        QDir().mkpath(legacy.rootDirectory());
        writeFile(legacy.preferencesFile(), json::encodeDocument(older));
        writeFile(legacy.historyFile(), json::encodeDocument(QList<HistoryEntry>{historyEntry(1, 1'700'000'000)}));
        writeFile(legacy.dictionaryFile(), json::encodeDocument(QList<DictionaryEntry>{dictionaryEntry(1, QStringLiteral("词"))}));
        QVERIFY(contents(legacy.preferencesFile()).contains(sentinel.toUtf8()));

        try {
            ApplicationDataMigrator().migrateIfNeeded(legacy, current);
            current.prepareDirectories();
        } catch (const std::exception& error) {
            QFAIL(error.what());
        }

        // The first load moves the key into the keyring; a round trip keeps it there.
        UserPreferences loaded = awaitTask(FilePreferencesRepository(current.preferencesFile(), keyring, notice).load());
        QCOMPARE(loaded.remoteProvider.apiKey, sentinel);
        loaded.showInDock = false;
        awaitTask(FilePreferencesRepository(current.preferencesFile(), keyring, notice).save(loaded));
        FilePreferencesRepository restarted(current.preferencesFile(), keyring, notice);
        UserPreferences again = awaitTask(restarted.load());
        QCOMPARE(again.remoteProvider.apiKey, sentinel);
        QCOMPARE(again.showInDock, false);
        awaitTask(FileHistoryRepository(current.historyFile()).save(historyEntry(2, 1'700'000'100)));
        awaitTask(FileDictionaryRepository(current.dictionaryFile()).save(dictionaryEntry(2, QStringLiteral("词语"))));

        // A call with the key, and one with a wrong key.
        OpenAICompatibleRemoteLanguageModelRuntime runtime;
        const auto good = settle(runtime.generate(again.remoteProvider, QStringLiteral("system"), QStringLiteral("user"), 64,
                                                  CancellationToken::none()));
        QVERIFY(good.value);
        QCOMPARE(server.requests().size(), 1);
        RemoteProviderConfiguration wrong = again.remoteProvider;
        wrong.apiKey = sentinel.left(sentinel.size() - 1);
        const auto refused = settle(runtime.generate(wrong, QStringLiteral("system"), QStringLiteral("user"), 64,
                                                     CancellationToken::none()));
        const auto failure = refused.errorAs<OpenAICompatibleRuntimeError>();
        QVERIFY(failure);
        texts << failure->errorDescription() << QString::fromUtf8(failure->what()) << failure->kindName();
        const auto probe = settle(runtime.testConnection(wrong, CancellationToken::none()));
        if (probe.value)
            texts << probe.value->message;
        qDebug() << "configuration" << again.remoteProvider << wrong;

        logs.stop();

        // Nowhere: not in the texts, the logs, nor any file the test has (the keyring's own files
        // included: they hold it encrypted).
        QStringList haystacks = texts;
        {
            const QMutexLocker locker(&capturedMutex);
            haystacks += captured;
        }
        QVERIFY(!captured.isEmpty());
        const QList<QByteArray> forms = givenAwayForms();
        for (const QString& text : std::as_const(haystacks)) {
            for (const QByteArray& form : forms)
                QVERIFY2(!text.contains(QString::fromLatin1(form)), qPrintable(text));
        }
        int filesSearched = 0;
        QDirIterator files(m_service.folder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (QFileInfo(path).isSymLink() || !QFileInfo(path).isFile())
                continue;
            const QByteArray bytes = contents(path);
            ++filesSearched;
            for (const QByteArray& form : forms) {
                QVERIFY2(!bytes.contains(form), qPrintable(path));
                const QString wide = QString::fromLatin1(form);
                QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char*>(wide.utf16()), wide.size() * 2)),
                         qPrintable(path));
            }
        }
        QVERIFY(filesSearched >= 4);

        QCOMPARE(modeOf(current.rootDirectory()), 0700);
        QDirIterator documents(current.rootDirectory(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (documents.hasNext()) {
            const QString path = documents.next();
            QVERIFY2(modeOf(path) == 0600, qPrintable(QStringLiteral("%1: %2").arg(path).arg(modeOf(path), 0, 8)));
        }
    }

    void cleanupTestCase() { m_service.stop(); }
};

QTEST_GUILESS_MAIN(SecretScanTest)
#include "tst_secret_scan.moc"
