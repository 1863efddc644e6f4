/*
 * Finds the two speech model files on disk and fetches them from the model hub when either is
 * missing. Callers wait in ensureFiles on a shared future in m_download, while a detached download
 * coroutine fulfils the promise behind it and publishes its progress. The disk is the measure of
 * readiness: presence is looked up anew at each question instead of being remembered. Coroutines
 * here hold a QPointer to the object and test it after a wait, since the object may be destroyed
 * meanwhile.
 */
#include "linux/speech/WhisperSpeechResources.h"

#include "core/model/SovriError.h"
#include "intelligence/hub/ModelHubError.h"
#include "intelligence/hub/ModelIdentifier.h"
#include "linux/speech/WhisperLanguage.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>

namespace sovri {

namespace {

QString localized(const char *text)
{
    return QCoreApplication::translate("Localizable", text);
}

// What a failed download reports to whoever waited for it (the preparation or a capture): one text
// for a hub failure, which names the missing model; anything else as it is.
std::exception_ptr downloadFailure(const std::exception_ptr &failure)
{
    // An exception_ptr can't be inspected directly, so it is thrown again to find its type. The
    // empty catch lets other kinds fall through to the unchanged return.
    try {
        std::rethrow_exception(failure);
    } catch (const ModelHubError &hub) {
        return std::make_exception_ptr(SovriError::speechUnavailable(
            localized(QT_TRANSLATE_NOOP("Localizable", "没有语音模型，下载失败：%1")).arg(hub.description())));
    } catch (...) {
    }
    return failure;
}

LanguageResourceStatus statusOf(LanguageResourceState state, const QString &language, const char *message)
{
    return LanguageResourceStatus{state, language, std::nullopt, localized(message)};
}

} // namespace

WhisperSpeechResources::WhisperSpeechResources(QString folder, QUrl hubBaseAddress, WhisperModelFile speechModel,
                                               WhisperModelFile voiceActivityModel, QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_hub(std::move(hubBaseAddress)), m_speech(std::move(speechModel)),
      m_voiceActivity(std::move(voiceActivityModel))
{
}

WhisperSpeechResources::~WhisperSpeechResources() = default;

// Returns an empty string for a model that can't be placed on disk; arePresent counts that as
// missing.
QString WhisperSpeechResources::pathOf(const WhisperModelFile &file) const
{
    // The hub client's own layout: one folder per repository inside the cache folder.
    const auto repository = ModelIdentifier::parse(file.repository);
    // A slash or a leading dot is refused, so names such as "../x" or ".." can't lead out of the
    // repository's folder.
    if (!repository || file.path.isEmpty() || file.path.contains(QLatin1Char('/')) || file.path.startsWith(QLatin1Char('.')))
        return QString();
    return QDir(QDir(m_folder).filePath(repository->cacheFolderName())).filePath(file.path);
}

WhisperSpeechResources::Files WhisperSpeechResources::files() const
{
    return Files{pathOf(m_speech), pathOf(m_voiceActivity)};
}

// Both files must exist and hold at least one byte; one without the other is of no use to a
// capture.
bool WhisperSpeechResources::arePresent() const
{
    const Files paths = files();
    for (const QString &path : {paths.speechModel, paths.voiceActivityModel}) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || info.size() == 0)
            return false;
    }
    return true;
}

// The order of the tests matters: files on disk answer ready even if a download is still recorded
// as running. An unsupported locale is echoed as given, the others in their resolved spelling.
LanguageResourceStatus WhisperSpeechResources::status(const QString &localeIdentifier) const
{
    const auto language = WhisperLanguage::forLocale(localeIdentifier);
    if (!language)
        return statusOf(LanguageResourceState::unsupported, localeIdentifier, QT_TRANSLATE_NOOP("Localizable", "此听写语言暂不支持"));
    if (arePresent())
        return statusOf(LanguageResourceState::ready, language->localeIdentifier, QT_TRANSLATE_NOOP("Localizable", "语音资源已准备"));
    if (m_download)
        return statusOf(LanguageResourceState::downloading, language->localeIdentifier, QT_TRANSLATE_NOOP("Localizable", "语音资源下载中"));
    return statusOf(LanguageResourceState::available, language->localeIdentifier, QT_TRANSLATE_NOOP("Localizable", "需要准备语音资源"));
}

QCoro::Task<LanguageResourceStatus> WhisperSpeechResources::prepare(QString localeIdentifier)
{
    // Checked before anything is fetched, so an unsupported language doesn't cost a download.
    if (!WhisperLanguage::forLocale(localeIdentifier))
        throw SovriError::speechUnavailable(QCoreApplication::translate("Localizable", "不支持语言 ") + localeIdentifier);
    QPointer<WhisperSpeechResources> self(this);
    co_await ensureFiles();
    if (!self)
        throw SovriError::cancelled();
    co_return status(localeIdentifier);
}

QCoro::Task<WhisperSpeechResources::Files> WhisperSpeechResources::ensureFiles()
{
    if (!arePresent()) {
        if (!m_download) {
            auto promise = std::make_shared<QPromise<void>>();
            // Stored before the download starts, so that a caller arriving during it finds the
            // future and waits on it instead of starting a second one.
            m_download = promise->future();
            promise->start();
            download(promise); // runs on: it reports through the promise
        }
        const QFuture<void> running = *m_download;
        QPointer<WhisperSpeechResources> self(this);
        // Rethrows the download's failure.
        std::exception_ptr failure;
        // The failure is only kept here and handled after the block, once it is known that the
        // object still exists.
        try {
            co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            throw SovriError::cancelled();
        if (failure)
            std::rethrow_exception(downloadFailure(failure));
        // A download that ended without an error is still checked against the disk before the
        // paths are handed out.
        if (!arePresent())
            throw SovriError::speechUnavailable(QCoreApplication::translate("Localizable", "语音资源暂未就绪，请稍后重试。"));
    }
    co_return files();
}

QCoro::Task<> WhisperSpeechResources::download(std::shared_ptr<QPromise<void>> promise)
{
    QPointer<WhisperSpeechResources> self(this);
    try {
        ModelHubClient client(m_hub, m_folder);
        QList<QPair<WhisperModelFile, ModelHubFile>> wanted;
        // The braced list copies both models, so the loop doesn't read the object's members after
        // a wait.
        for (const WhisperModelFile &model : {m_speech, m_voiceActivity}) {
            auto listing = client.listFiles(model.repository, QString(), CancellationToken::none());
            const QList<ModelHubFile> listed = co_await std::move(listing);
            const auto found = std::find_if(listed.begin(), listed.end(),
                                            [&](const ModelHubFile &file) { return file.path == model.path; });
            if (found == listed.end())
                throw ModelHubError(ModelHubError::Kind::noMatchingFile, QCoreApplication::translate("Localizable", "模型仓库中没有 %1").arg(model.path));
            wanted.append({model, *found});
        }
        // Both listings are in before the first byte is fetched, so the fraction covers the two
        // files together and a missing file fails early.
        qint64 total = 0;
        for (const auto &entry : wanted)
            total += entry.second.size;
        qint64 before = 0;
        for (const auto &[model, file] : wanted) {
            // With files of 300 and 100 bytes, 50 bytes into the second gives before = 300, done =
            // 350 and a fraction of 0.875. A total of 0 reports 0 instead of dividing by it.
            ModelHubClient::ProgressHandler report = [self, before, total](const ModelHubProgress &progress) {
                if (!self)
                    return;
                const qint64 done = before + progress.completedBytes;
                self->m_progress = ModelHubProgress{done, total, total > 0 ? double(done) / double(total) : 0};
                emit self->progressChanged();
            };
            auto fetching = client.download(model.repository, QString(), {file}, std::move(report),
                                            CancellationToken::none());
            co_await std::move(fetching);
            before += file.size;
        }
    } catch (...) {
        promise->setException(std::current_exception());
    }
    // Cleared before the promise finishes: a waiter that resumes and asks again then starts a new
    // download instead of joining the ended one.
    if (self) {
        self->m_download.reset();
        self->m_progress.reset();
        emit self->progressChanged();
    }
    // Reached after success and failure alike, and also when the object is gone; without it the
    // waiters would never resume.
    promise->finish();
}

} // namespace sovri
