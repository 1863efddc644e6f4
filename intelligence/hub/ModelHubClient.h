#pragma once

#include "core/async/CancellationToken.h"
#include "intelligence/hub/ModelHubFile.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace sovri {

struct ModelHubProgress {
    qint64 completedBytes = 0;
    qint64 totalBytes = 0;
    double fraction = 0;
};

// Our own client of the model hub. It lists a repository's files at a revision, downloads them with
// `Range` resumption into "<file>.incomplete" beside a "<file>.resume-data" record, checks each
// file's checksum before the final rename, and keeps every file inside its repository's folder of
// the cache. It sends no credentials and follows a redirect only to HTTPS (or, for a hub on this
// machine, to this machine). It connects through the desktop's proxy, never for this machine. One
// client is used from one thread.
class ModelHubClient {
public:
    static constexpr int maximumConcurrentDownloads = 8;
    static QUrl defaultBaseAddress() { return QUrl(QStringLiteral("https://huggingface.co")); }

    // Whether the hub's base address may be used: HTTPS, or plain HTTP to this machine only.
    static bool isAcceptableBaseAddress(const QUrl &address);

    // Throws ModelHubError (insecureAddress) for a base address that is not acceptable.
    ModelHubClient(QUrl baseAddress, QString cacheFolder);
    ~ModelHubClient();

    // A transfer that brings no byte for this long is dropped and resumed.
    void setStallTimeout(int milliseconds) { m_stallTimeoutMs = milliseconds; }
    // How often one file is resumed after a dropped or stalled transfer before the error stands.
    void setRetries(int retries) { m_retries = retries; }

    // The folder of a repository ("namespace/name") inside the cache.
    QString repositoryFolder(const QString &repository) const;

    QCoro::Task<QList<ModelHubFile>> listFiles(QString repository, QString revision, CancellationToken token);
    // The files of a tree listing (a JSON array; entries other than files are skipped). Throws
    // ModelHubError: invalidListing, or unsafePath for a path that could leave the repository.
    static QList<ModelHubFile> parseFileListing(const QByteArray &body);

    // Downloads `files` of the repository (complete files already in the cache are kept) and
    // returns the repository's folder. Progress is in bytes over all files; cancellation keeps the
    // partial files and their resume records.
    using ProgressHandler = std::function<void(const ModelHubProgress &)>;
    QCoro::Task<QString> download(QString repository, QString revision, QList<ModelHubFile> files,
                                  ProgressHandler progress, CancellationToken token);

    // The path of a repository file inside the cache, or an empty text when the file's path could
    // leave the repository's folder.
    QString localPath(const QString &repository, const QString &filePath) const;

private:
    struct Transfer;
    QCoro::Task<> downloadFile(QString repository, QString revision, ModelHubFile file,
                               std::shared_ptr<Transfer> transfer, CancellationToken token);
    QCoro::Task<bool> fetchOnce(QUrl address, QString partialPath, QString recordPath, ModelHubFile file,
                                std::shared_ptr<Transfer> transfer, CancellationToken token);
    bool acceptsRedirect(const QUrl &target) const;
    // Follows a redirect of the reply only where acceptsRedirect allows; otherwise aborts it and
    // sets `refused`, which must outlive the reply.
    void verifyRedirects(QNetworkReply *reply, bool &refused) const;

    QUrl m_base;
    QString m_cacheFolder;
    std::unique_ptr<QNetworkAccessManager> m_network;
    int m_stallTimeoutMs = 30000;
    int m_retries = 3;
};

} // namespace sovri
