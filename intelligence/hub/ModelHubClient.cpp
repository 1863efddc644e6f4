/*
 * Lists the files of a model repository over HTTP and downloads them into a cache folder, resuming
 * partial files and checking digests. download checks each path, then starts a few workers that
 * share one queue. Each file goes through downloadFile, which repeats fetchOnce until the partial
 * file has its full size, hashes it and renames it into place. A small record beside the partial
 * file tells a later run whether it may continue. The workers share a Transfer for progress and a
 * cancellation token that stops them together.
 */
#include "intelligence/hub/ModelHubClient.h"

#include "core/async/CancellationError.h"
#include "intelligence/hub/ModelHubError.h"
#include "intelligence/hub/ModelIdentifier.h"
#include "intelligence/network/LoopbackHost.h"
#include "intelligence/network/StatelessRequest.h"
#include "intelligence/network/SystemProxyFactory.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPromise>
#include <QSaveFile>
#include <QThreadPool>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

namespace sovri {

namespace {

// Splitting at slashes makes a leading, trailing or doubled slash an empty part, so "/a", "a/" and
// "a//b" are refused along with "." and ".." segments.
bool isSafeRepositoryPath(const QString &path)
{
    if (path.isEmpty() || path.size() > 1024 || path.contains(QChar(0)) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'));
    return std::all_of(parts.begin(), parts.end(), [](const QString &part) {
        return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..");
    });
}

// A byte count of the listing: a whole number from 0 below 2^63, else absent (a larger double has
// no qint64 value at all).
std::optional<qint64> byteCount(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 0 && number < 9223372036854775808.0) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Each part is encoded alone so that the slashes between them survive: "a b/c.bin" becomes
// "a%20b/c.bin".
QString encodedPath(const QString &path)
{
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString &part : parts)
        part = QString::fromLatin1(QUrl::toPercentEncoding(part));
    return parts.join(QLatin1Char('/'));
}

// Qt's transfer timeout runs out only when no bytes move for that long, so a slow but steady
// download of gigabytes is not cut off.
QNetworkRequest hubRequest(const QUrl &address, int stallTimeoutMs)
{
    QNetworkRequest request = statelessRequest(address);
    request.setMaximumRedirectsAllowed(8);
    request.setTransferTimeout(stallTimeoutMs);
    return request;
}

// The message names only the file, not the folder it lies in.
ModelHubError fileError(const QString &path)
{
    return ModelHubError(ModelHubError::Kind::file,
                         QCoreApplication::translate("Localizable", "无法写入模型文件：%1").arg(QFileInfo(path).fileName()));
}

// Both digests are lower-case hex. They mean something only when `readable` is true, since a read
// error or a cancellation leaves them covering part of the file.
struct Digests {
    QByteArray sha256;
    QByteArray gitBlob;
    bool readable = false;
};

// Reads the whole file off the calling thread: a model file is gigabytes, so a cancellation stops
// it between chunks (the digests are then not readable).
QFuture<Digests> digestFile(const QString &path, qint64 size, const CancellationToken &token)
{
    // The promise is held by a shared pointer because the pool's task must be copyable and
    // QPromise can only be moved.
    auto promise = std::make_shared<QPromise<Digests>>();
    QFuture<Digests> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, path, size, token] {
        Digests digests;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QCryptographicHash sha256(QCryptographicHash::Sha256);
            QCryptographicHash blob(QCryptographicHash::Sha1);
            // Git hashes a blob as "blob", a space, the decimal size and a zero byte, followed by
            // the content. The size is the one passed in, not the one on disk, so a file of
            // another length cannot yield the expected id.
            blob.addData(QByteArray("blob ") + QByteArray::number(size) + QByteArray(1, '\0'));
            QByteArray chunk;
            while (!token.isCancelled() && !(chunk = file.read(1 << 20)).isEmpty()) {
                sha256.addData(chunk);
                blob.addData(chunk);
            }
            digests.sha256 = sha256.result().toHex();
            digests.gitBlob = blob.result().toHex();
            // read() returns an empty chunk both at the end and on an error, so the file's error
            // state has to tell the two apart.
            digests.readable = file.error() == QFileDevice::NoError && !token.isCancelled();
        }
        promise->addResult(digests);
        promise->finish();
    });
    return future;
}

// Describes the file that a partial download belongs to. Checksum and size decide whether it may
// be continued, and the entity tag lets the server confirm that its copy is unchanged.
struct ResumeRecord {
    QString address;
    QString entityTag;
    qint64 expectedSize = -1;
    QString checksum;
};

// Absent when the record cannot be opened or lacks a size or checksum; fetchOnce then discards the
// partial file and starts from zero.
std::optional<ResumeRecord> readRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024));
    const QJsonObject object = document.object();
    if (!object.value(QLatin1String("expectedSize")).isDouble() || !object.value(QLatin1String("checksum")).isString())
        return std::nullopt;
    return ResumeRecord{object.value(QLatin1String("address")).toString(),
                        object.value(QLatin1String("entityTag")).toString(),
                        static_cast<qint64>(object.value(QLatin1String("expectedSize")).toDouble()),
                        object.value(QLatin1String("checksum")).toString()};
}

bool writeRecord(const QString &path, const ResumeRecord &record)
{
    QJsonObject object{{QStringLiteral("address"), record.address},
                       {QStringLiteral("entityTag"), record.entityTag},
                       {QStringLiteral("expectedSize"), static_cast<double>(record.expectedSize)},
                       {QStringLiteral("checksum"), record.checksum}};
    // QSaveFile writes to a temporary file and replaces the old one on commit, so an interrupted
    // write leaves no half-written record.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

// SHA-256 comes first: for a file in Git LFS the blob id covers the small pointer file, not the
// content.
QString expectedChecksum(const ModelHubFile &file)
{
    return file.sha256.isEmpty() ? file.gitBlob : file.sha256;
}

} // namespace

// Progress of one download call, shared by its workers and kept per file.
struct ModelHubClient::Transfer {
    ProgressHandler progress;
    qint64 totalBytes = 0;
    std::map<QString, qint64> bytes; // per file

    void set(const QString &path, qint64 value)
    {
        // The count is replaced, not added to, so a file that starts over can report 0 and the
        // total goes down accordingly.
        bytes[path] = value;
        if (!progress)
            return;
        qint64 completed = 0;
        for (const auto &[name, count] : bytes)
            completed += count;
        // 300 of 1200 bytes give 0.25. A total of zero counts as finished, which also avoids a
        // division by zero.
        const double fraction = totalBytes > 0 ? std::min(1.0, double(completed) / double(totalBytes)) : 1.0;
        progress(ModelHubProgress{completed, totalBytes, fraction});
    }
};

// Plain http is accepted for a loopback host only, and an address that carries a user name or
// password is refused under either scheme.
bool ModelHubClient::isAcceptableBaseAddress(const QUrl &address)
{
    if (!address.isValid() || address.host().isEmpty() || !address.userInfo().isEmpty())
        return false;
    if (address.scheme() == QLatin1String("https"))
        return true;
    return address.scheme() == QLatin1String("http") && isLoopbackHost(address.host());
}

ModelHubClient::ModelHubClient(QUrl baseAddress, QString cacheFolder)
    : m_base(std::move(baseAddress)), m_cacheFolder(std::move(cacheFolder)),
      m_network(std::make_unique<QNetworkAccessManager>())
{
    if (!isAcceptableBaseAddress(m_base))
        throw ModelHubError(ModelHubError::Kind::insecureAddress, QCoreApplication::translate("Localizable", "模型下载地址不安全，已拒绝连接"));
    m_network->setCookieJar(nullptr);
    m_network->setCache(nullptr);
    // The desktop's proxy, as other downloads on it take; never for a hub on this machine.
    m_network->setProxyFactory(new SystemProxyFactory);
}

ModelHubClient::~ModelHubClient() = default;

// With an https base a redirect to http is refused even on loopback; only a base that is itself
// http may lead to another loopback address.
bool ModelHubClient::acceptsRedirect(const QUrl &target) const
{
    if (!target.isValid() || !target.userInfo().isEmpty())
        return false;
    if (target.scheme() == QLatin1String("https"))
        return true;
    // A hub on this machine (the tests' hub) may send its own machine's addresses.
    return target.scheme() == QLatin1String("http") && m_base.scheme() == QLatin1String("http")
           && isLoopbackHost(target.host());
}

// Reports a refusal through `refused`, because the abort alone would look like an ordinary network
// error. The flag is captured by reference and must stay alive while the reply can still signal.
void ModelHubClient::verifyRedirects(QNetworkReply *reply, bool &refused) const
{
    QPointer<QNetworkReply> guard(reply);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [this, guard, &refused](const QUrl &target) {
        if (!guard)
            return;
        if (acceptsRedirect(target)) {
            emit guard->redirectAllowed();
        } else {
            // Set before abort(), which can emit finished() at once and so wake the coroutine that
            // reads the flag.
            refused = true;
            guard->abort();
        }
    });
}

// Throws for a name that does not parse and for one with a quantisation, since the folder belongs
// to the whole repository.
QString ModelHubClient::repositoryFolder(const QString &repository) const
{
    const auto identifier = ModelIdentifier::parse(repository);
    if (!identifier || !identifier->quantisation.isEmpty())
        throw ModelHubError::invalidIdentifier(repository);
    return QDir(m_cacheFolder).filePath(identifier->cacheFolderName());
}

// An empty result means the path is refused. An unusable repository name throws instead, through
// repositoryFolder.
QString ModelHubClient::localPath(const QString &repository, const QString &filePath) const
{
    if (!isSafeRepositoryPath(filePath))
        return QString();
    const QString folder = QDir::cleanPath(repositoryFolder(repository));
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + filePath);
    // The slash belongs to the test: without it "/cache/ab" would pass as lying inside "/cache/a".
    return path.startsWith(folder + QLatin1Char('/')) ? path : QString();
}

// Entries of other types, such as directories, are skipped, but one malformed file entry rejects
// the whole listing, so a caller does not get a partial list.
QList<ModelHubFile> ModelHubClient::parseFileListing(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        throw ModelHubError(ModelHubError::Kind::invalidListing, QCoreApplication::translate("Localizable", "模型仓库的文件列表无法读取"));
    QList<ModelHubFile> files;
    for (const QJsonValue &value : document.array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("type")).toString() != QLatin1String("file"))
            continue;
        const QJsonValue path = entry.value(QLatin1String("path"));
        const std::optional<qint64> size = byteCount(entry.value(QLatin1String("size")));
        if (!path.isString() || !size)
            throw ModelHubError(ModelHubError::Kind::invalidListing, QCoreApplication::translate("Localizable", "模型仓库的文件列表无法读取"));
        ModelHubFile file;
        file.path = path.toString();
        if (!isSafeRepositoryPath(file.path))
            throw ModelHubError(ModelHubError::Kind::unsafePath, QCoreApplication::translate("Localizable", "模型仓库含有不安全的文件路径"));
        file.size = *size;
        // Lower case matches the hex that digestFile produces; the later comparison is
        // case-sensitive.
        file.gitBlob = entry.value(QLatin1String("oid")).toString().toLower();
        const QJsonObject lfs = entry.value(QLatin1String("lfs")).toObject();
        // For an LFS file the nested object carries the SHA-256 of the content, and its size, when
        // given, replaces the outer one.
        if (!lfs.isEmpty()) {
            file.sha256 = lfs.value(QLatin1String("oid")).toString().toLower();
            const QJsonValue lfsSize = lfs.value(QLatin1String("size"));
            if (lfsSize.isDouble()) {
                const std::optional<qint64> stored = byteCount(lfsSize);
                if (!stored)
                    throw ModelHubError(ModelHubError::Kind::invalidListing, QCoreApplication::translate("Localizable", "模型仓库的文件列表无法读取"));
                file.size = *stored;
            }
        }
        files.append(file);
    }
    return files;
}

// An empty revision means "main". Failures arrive as ModelHubError and a cancellation as
// CancellationError, once the reply has finished.
QCoro::Task<QList<ModelHubFile>> ModelHubClient::listFiles(QString repository, QString revision,
                                                           CancellationToken token)
{
    const auto identifier = ModelIdentifier::parse(repository);
    if (!identifier || !identifier->quantisation.isEmpty())
        throw ModelHubError::invalidIdentifier(repository);
    if (revision.isEmpty())
        revision = QStringLiteral("main");
    QUrl address = m_base;
    // The revision is encoded as one path segment, so "refs/pr/1" becomes "refs%2Fpr%2F1" and does
    // not add levels to the path. The base path is taken fully encoded to match.
    address.setPath(m_base.path(QUrl::FullyEncoded) + QStringLiteral("/api/models/") + identifier->repositoryNamespace
                        + QLatin1Char('/') + identifier->name + QStringLiteral("/tree/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(revision)),
                    QUrl::TolerantMode);
    address.setQuery(QStringLiteral("recursive=true"));

    token.throwIfCancelled();
    std::unique_ptr<QNetworkReply> reply(m_network->get(hubRequest(address, m_stallTimeoutMs)));
    QPointer<QNetworkReply> guard(reply.get());
    bool refusedRedirect = false;
    verifyRedirects(reply.get(), refusedRedirect);
    // The queued call runs abort() in the reply's own thread, whichever thread cancels, and the
    // guard covers a reply deleted before the call is delivered.
    auto registration = token.onCancel([guard] {
        QMetaObject::invokeMethod(guard, [guard] { if (guard) guard->abort(); }, Qt::QueuedConnection);
    });
    // A reply that has already finished will not emit the signal again, so waiting for it then
    // would not end.
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    registration.reset();
    // Cancellation and a refused redirect both abort the reply and leave a network error on it, so
    // they are tested before the general error.
    if (token.isCancelled())
        throw CancellationError();
    if (refusedRedirect)
        throw ModelHubError(ModelHubError::Kind::insecureAddress, QCoreApplication::translate("Localizable", "模型下载地址不安全，已拒绝连接"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also sets an error for these answers; testing the status first keeps the HTTP code in the
    // message.
    if (status >= 400)
        throw ModelHubError(ModelHubError::Kind::httpStatus, QCoreApplication::translate("Localizable", "模型仓库无法访问（HTTP %1）").arg(status));
    if (reply->error() != QNetworkReply::NoError)
        throw ModelHubError(ModelHubError::Kind::network, QCoreApplication::translate("Localizable", "无法连接模型仓库，请检查网络"));

    // At most 16 MiB are read. A longer listing is cut off, no longer parses as JSON and ends as
    // an invalid listing.
    co_return parseFileListing(reply->read(16 * 1024 * 1024));
}

// Returns the repository's cache folder once each requested file is in place. An empty file list
// returns it without any request.
QCoro::Task<QString> ModelHubClient::download(QString repository, QString revision, QList<ModelHubFile> files,
                                              ProgressHandler progress, CancellationToken token)
{
    const QString folder = repositoryFolder(repository);
    if (revision.isEmpty())
        revision = QStringLiteral("main");
    auto transfer = std::make_shared<Transfer>();
    transfer->progress = std::move(progress);
    for (const ModelHubFile &file : files) {
        // All paths are checked and all sizes added before the first worker starts, so one refused
        // path stops the call before any request, and progress has its full total from the
        // beginning.
        if (localPath(repository, file.path).isEmpty())
            throw ModelHubError(ModelHubError::Kind::unsafePath, QCoreApplication::translate("Localizable", "模型仓库含有不安全的文件路径"));
        transfer->totalBytes += file.size;
        transfer->bytes[file.path] = 0;
    }

    // Workers share one queue; the first failure stops the others, which keep their partial files.
    CancellationToken inner;
    // A failing worker cancels only the inner token; the caller's token stays untouched, which
    // later tells a failure from a cancellation.
    auto forward = token.onCancel([inner] { inner.cancel(); });
    qsizetype next = 0;
    std::exception_ptr failure;
    // The workers capture this coroutine's locals by reference, so they must all have ended before
    // it returns or throws.
    auto worker = [&]() -> QCoro::Task<> {
        while (next < files.size() && !inner.isCancelled()) {
            // Taking the file and advancing the index happen without a co_await between them, so
            // no two workers get the same file.
            const ModelHubFile file = files[next++];
            try {
                co_await downloadFile(repository, revision, file, transfer, inner);
            } catch (...) {
                // The cancellation that follows makes other workers throw as well; only the first
                // exception names the cause.
                if (!failure)
                    failure = std::current_exception();
                inner.cancel();
            }
        }
    };
    std::vector<QCoro::Task<>> workers;
    const qsizetype count = std::min<qsizetype>(maximumConcurrentDownloads, files.size());
    for (qsizetype i = 0; i < count; ++i)
        workers.push_back(worker());
    // Each worker catches what its downloads throw, so this loop is not left early with other
    // workers still running.
    for (auto &running : workers)
        co_await running;
    forward.reset();
    // A cancellation by the caller wins over any failure recorded on the way.
    if (token.isCancelled())
        throw CancellationError();
    if (failure)
        std::rethrow_exception(failure);
    co_return folder;
}

// Brings one file to its final place: skip it if present, fetch it into a partial file, verify,
// rename. The final name appears only after the digest has matched.
QCoro::Task<> ModelHubClient::downloadFile(QString repository, QString revision, ModelHubFile file,
                                           std::shared_ptr<Transfer> transfer, CancellationToken token)
{
    const QString target = localPath(repository, file.path);
    const QFileInfo existing(target);
    // A file of the listed size counts as done and is not hashed again; one of another size is
    // fetched anew and replaced by the rename below.
    if (existing.isFile() && existing.size() == file.size) {
        transfer->set(file.path, file.size);
        co_return;
    }
    if (!QDir().mkpath(existing.absolutePath()))
        throw fileError(target);
    // The partial file lies in the target's own folder, so the rename does not have to cross file
    // systems.
    const QString partial = target + QStringLiteral(".incomplete");
    const QString record = target + QStringLiteral(".resume-data");

    QUrl address = m_base;
    address.setPath(m_base.path(QUrl::FullyEncoded) + QLatin1Char('/') + repository + QStringLiteral("/resolve/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(revision)) + QLatin1Char('/')
                        + encodedPath(file.path),
                    QUrl::TolerantMode);

    bool complete = false;
    // One first attempt plus m_retries more. Only a false result is retried; an exception from
    // fetchOnce leaves the loop at once.
    for (int attempt = 0; attempt <= m_retries && !complete; ++attempt)
        complete = co_await fetchOnce(address, partial, record, file, transfer, token);
    if (!complete)
        throw ModelHubError(ModelHubError::Kind::network, QCoreApplication::translate("Localizable", "模型下载中断，请检查网络后继续下载"));

    // A cancellation keeps the whole partial file and its record: the next download verifies it.
    const Digests digests = co_await digestFile(partial, file.size, token);
    // Must come before the comparison: a cancelled digest is not readable and would be treated as
    // a mismatch, deleting a complete partial file.
    token.throwIfCancelled();
    const QString expected = expectedChecksum(file);
    const QByteArray actual = file.sha256.isEmpty() ? digests.gitBlob : digests.sha256;
    // A file listed without any checksum fails here too, since there is nothing to compare it
    // with.
    if (!digests.readable || expected.isEmpty() || QString::fromLatin1(actual) != expected) {
        // A corrupt file must not be resumed either: nothing of it is kept.
        QFile::remove(partial);
        QFile::remove(record);
        transfer->set(file.path, 0);
        throw ModelHubError(ModelHubError::Kind::checksumMismatch, QCoreApplication::translate("Localizable", "模型文件校验失败，已删除下载的内容"));
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename would refuse to do.
    std::filesystem::rename(partial.toStdString(), target.toStdString(), error);
    if (error)
        throw fileError(target);
    // Removed last: if the rename fails, the partial file and its record remain, and the next call
    // can go straight to verifying.
    QFile::remove(record);
}

// Makes one request for whatever the partial file still lacks. True means the partial file has its
// full size, false that another attempt may help, and an exception that it would not. The digest
// is left to downloadFile.
QCoro::Task<bool> ModelHubClient::fetchOnce(QUrl address, QString partialPath, QString recordPath,
                                            ModelHubFile file, std::shared_ptr<Transfer> transfer,
                                            CancellationToken token)
{
    token.throwIfCancelled();
    const QString checksum = expectedChecksum(file);
    qint64 offset = 0;
    QString entityTag;
    if (QFileInfo(partialPath).isFile()) {
        const auto previous = readRecord(recordPath);
        // The partial file is continued only if its record names the same checksum and size and it
        // is not already longer than the file; otherwise it is deleted and the offset stays 0.
        if (previous && previous->checksum == checksum && previous->expectedSize == file.size
            && QFileInfo(partialPath).size() <= file.size) {
            offset = QFileInfo(partialPath).size();
            entityTag = previous->entityTag;
        } else {
            QFile::remove(partialPath);
        }
    }
    transfer->set(file.path, offset);
    // A complete partial file needs no request, and a range starting at its end could not be
    // served. An empty file goes on, because the request is what creates it.
    if (offset == file.size && offset > 0)
        co_return true;

    QNetworkRequest request = hubRequest(address, m_stallTimeoutMs);
    if (offset > 0) {
        // With 1000 bytes on disk this asks for "bytes=1000-", everything from the 1001st byte on.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
        // If-Range makes the server send the rest only while the tag still matches; otherwise it
        // answers 200 with the whole file, which onData handles by starting over.
        if (!entityTag.isEmpty())
            request.setRawHeader("If-Range", entityTag.toUtf8());
    }
    // The partial file is opened once the file's bytes start to arrive, so that an error answer
    // leaves nothing behind.
    QFile out(partialPath);

    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    QPointer<QNetworkReply> guard(reply.get());
    bool refusedRedirect = false;
    bool started = false;
    bool restart = false;
    bool writeFailed = false;
    qint64 written = offset;
    verifyRedirects(reply.get(), refusedRedirect);
    // Runs whenever data arrives and once more after a successful end. The first call with a
    // usable status opens the file and writes the record; each call appends what the reply holds.
    auto onData = [&] {
        if (!guard)
            return;
        if (!started) {
            const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 206) {
                const QByteArray range = guard->rawHeader("Content-Range");
                // The range must begin where the partial file ends, or the bytes would land in the
                // wrong place. Any other start discards the partial file and retries from zero.
                if (!range.startsWith("bytes " + QByteArray::number(offset) + "-")) {
                    restart = true;
                    guard->abort();
                    return;
                }
            } else if (status != 200) {
                return; // an error status: its body is not the file
            }
            // ReadWrite keeps the bytes already on disk, whereas WriteOnly alone would truncate
            // them.
            if (!out.open(QIODevice::ReadWrite) || !out.seek(offset)) {
                writeFailed = true;
                guard->abort();
                return;
            }
            out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (status == 200 && offset > 0) {
                // The server sent the whole file again: start over.
                out.resize(0);
                out.seek(0);
                written = 0;
            }
            started = true;
            QString tag = QString::fromLatin1(guard->rawHeader("ETag"));
            // The record is written before the first new bytes, so an interruption later on leaves
            // a partial file that the next attempt can identify.
            if (!writeRecord(recordPath, ResumeRecord{address.toString(), tag, file.size, checksum})) {
                writeFailed = true;
                guard->abort();
                return;
            }
        }
        const QByteArray data = guard->readAll();
        // Stops before writing more than the listed size: with 90 of 100 bytes written, a chunk of
        // 20 is not stored and leads to a restart.
        if (written + data.size() > file.size || out.write(data) != data.size()) {
            // Separates the two causes: a chunk that would have fitted means the disk write
            // failed, which is thrown as a file error, while a surplus leads to a retry.
            writeFailed = written + data.size() <= file.size;
            restart = !writeFailed;
            guard->abort();
            return;
        }
        written += data.size();
        transfer->set(file.path, written);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), onData);
    auto registration = token.onCancel([guard] {
        QMetaObject::invokeMethod(guard, [guard] { if (guard) guard->abort(); }, Qt::QueuedConnection);
    });
    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    registration.reset();
    // Picks up data not yet read. For an empty file no data signal need have come, so this call is
    // what creates the file and its record.
    if (reply->error() == QNetworkReply::NoError)
        onData();
    // Closed before any outcome is decided, so that the next attempt or the digest sees all bytes
    // on disk.
    if (out.isOpen()) {
        out.flush();
        out.close();
    }

    // Each of these causes also leaves an aborted reply, so they are told apart here before the
    // status is looked at.
    if (token.isCancelled())
        throw CancellationError();
    if (refusedRedirect)
        throw ModelHubError(ModelHubError::Kind::insecureAddress, QCoreApplication::translate("Localizable", "模型下载地址不安全，已拒绝连接"));
    if (writeFailed)
        throw fileError(partialPath);
    if (restart) {
        QFile::remove(partialPath);
        QFile::remove(recordPath);
        transfer->set(file.path, 0);
        co_return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // 416 means the server cannot serve the requested range, so the partial file does not fit its
    // copy; without it the next attempt asks for the whole file.
    if (status == 416) {
        QFile::remove(partialPath);
        QFile::remove(recordPath);
        transfer->set(file.path, 0);
        co_return false;
    }
    // Other client errors would recur on a retry and are thrown. A 5xx answer falls through to
    // false and is tried again.
    if (status >= 400 && status < 500)
        throw ModelHubError(ModelHubError::Kind::httpStatus, QCoreApplication::translate("Localizable", "模型文件无法下载（HTTP %1）").arg(status));
    // Dropped, stalled or a server error: what arrived is kept for the next attempt.
    co_return reply->error() == QNetworkReply::NoError && written == file.size;
}

} // namespace sovri
