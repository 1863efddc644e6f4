// The history list's operations: pages for a search and a mode, deleting one entry or all of them
// with their recordings, running the model again over a stored entry, exporting a recording.
#include "app/session/AppSession.h"

#include "app/capture/CaptureCompletion.h"
#include "app/capture/CaptureController.h"
#include "app/capture/CaptureTimers.h"
#include "app/history/RecordingExportChooser.h"
#include "app/session/ServiceOutcome.h"

#include "app/localization/SourceText.h"
#include "core/async/SerialExecutor.h"
#include "core/model/SovriError.h"
#include "core/text/UnicodeText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace sovri {

namespace {

// The failure's own description fills the %1 of the translated message. That sentence is then
// passed through SovriError::localData, so list errors read like the application's other local
// data errors.
QString localDataFailure(const char* messageKey, const std::exception_ptr& error)
{
    return SovriError::localData(QCoreApplication::translate("Localizable", messageKey).arg(errorDescription(error)))
        .errorDescription();
}

// Compares device and inode instead of paths, so a symbolic link, a hard link or another spelling
// of the same path counts as the same file. When either stat fails, as for a destination that does
// not exist yet, the answer is false and the copy goes ahead.
bool sameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Copies through a temporary file in the destination's folder renamed over it, so that a failed
// copy leaves the file that was there. The source picked as its own destination stays as it is.
// Runs off the user-interface thread. Throws the failure's description.
void copyReplacing(const QString& source, const QString& destination)
{
    // Without this check a copy onto a symbolic or hard link of the source would replace the very
    // file being read.
    if (sameFile(source, destination))
        return;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        throw std::runtime_error(input.errorString().toStdString());
    QSaveFile output(destination);
    if (!output.open(QIODevice::WriteOnly))
        throw std::runtime_error(output.errorString().toStdString());
    // One buffer of 1,048,576 bytes serves the whole copy and is left uninitialised because each
    // read fills it before use. A regular file of 2,500,000 bytes takes two full reads, one of
    // 402,848 bytes, and a last read that returns 0.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = input.read(buffer.data(), buffer.size());
        // A negative count is a read error and zero is the end of the file. Treating both as the
        // end would commit a truncated recording as if it were complete.
        if (read < 0)
            throw std::runtime_error(input.errorString().toStdString());
        if (read == 0)
            break;
        // Only the bytes just read are written, since the rest of the buffer may hold an earlier
        // block. A write that takes fewer bytes than asked counts as a failure.
        if (output.write(buffer.constData(), read) != read)
            throw std::runtime_error(output.errorString().toStdString());
    }
    // The destination is replaced here and not before. Each throw above destroys the QSaveFile
    // uncommitted, which discards the temporary file. Errors that surface only when the data is
    // finished and renamed are reported here too.
    if (!output.commit())
        throw std::runtime_error(output.errorString().toStdString());
}

// A deletion's end, whatever failed on the way: its failure reported, the figures and the list
// reloaded.
QCoro::Task<> finishHistoryChange(QPointer<AppSession> self, std::exception_ptr failure)
{
    if (!self)
        co_return;
    // A null failure leaves the current error as it is. The reload below runs in both cases,
    // because a failed deletion may already have removed recordings and so changed the figures.
    if (failure)
        self->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "本地数据处理失败"))));
    co_await self->reloadHistoryUsage();
}

// The proposed name: "Sovri-" and the first eight characters of the upper-case identifier.
QString proposedExportName(const QUuid& id)
{
    // Braces are left out so that the first eight characters are all digits of the identifier:
    // 3f2a9c1e-… becomes Sovri-3F2A9C1E.caf.
    return QStringLiteral("Sovri-%1.caf").arg(id.toString(QUuid::WithoutBraces).left(8).toUpper());
}

}  // namespace

QCoro::Task<> AppSession::loadHistory(QString search, std::optional<CaptureMode> mode)
{
    // Both filters are stored before the check, because reloadHistory takes no arguments and
    // because the fields should follow the caller even when the loaded page is reused.
    setHistorySearch(search);
    setHistoryModeFilter(mode);
    // The comparison uses the trimmed search. With "note" loaded, a search for " note " in the
    // same mode reads nothing again.
    if (m_hasLoadedHistoryPage && m_loadedHistorySearch == UnicodeText::trimmed(search) && m_loadedHistoryMode == mode)
        co_return;
    co_await reloadHistory();
}

QCoro::Task<> AppSession::loadNextHistoryPage()
{
    // Nothing is read before a first page exists, after the last one, or while another page is on
    // its way, so a view that asks twice in a row causes one read.
    if (!m_hasLoadedHistoryPage || !m_historyHasMore || m_isLoadingHistoryPage)
        co_return;
    const QPointer<AppSession> self(this);
    // Remembered before the wait and compared after it. If the generation has changed meanwhile,
    // the answer belongs to a list that is no longer shown, and it is dropped without touching the
    // entries, the totals or the loading flag.
    const QUuid generation = m_historyPageGeneration;
    // The filters the list was loaded with are used, not ones set since. Otherwise the next page
    // would continue a different result from the one the listed entries came from.
    const QString search = m_loadedHistorySearch ? *m_loadedHistorySearch : UnicodeText::trimmed(m_historySearch);
    const std::optional<CaptureMode> mode = m_loadedHistoryMode;
    setLoadingHistoryPage(true);
    // The number of entries already listed tells the repository where to continue: with 40 listed,
    // the request carries 40 and the page size. A failure comes back in the outcome and is not
    // thrown.
    ServiceOutcome<HistoryPage> read =
        co_await callService(m_dependencies.history, &HistoryRepository::page,
                             HistoryPageRequest(int(historyEntries().size()), int(historyPageSize), search, mode));
    if (!self || self->m_historyPageGeneration != generation)
        co_return;
    // The entries and the "has more" flag stay as they were, and the loading flag is cleared, so
    // the same page can be asked for again.
    if (!read.value) {
        setLoadingHistoryPage(false);
        setCurrentError(localDataFailure(QT_TRANSLATE_NOOP("Localizable", "历史记录加载失败：%1"), read.error));
        co_return;
    }
    // Rows can shift between two reads. If A and B are listed and a new row has been stored ahead
    // of them, the page after two rows starts with B again. Matching by identifier drops that B
    // and appends just the rows that follow.
    QSet<QUuid> listed;
    listed.reserve(historyEntries().size());
    for (const HistoryEntry& entry : historyEntries())
        listed.insert(entry.id);
    QList<HistoryEntry> appended;
    for (const HistoryEntry& entry : read.value->entries())
        if (!listed.contains(entry.id))
            appended.append(entry);
    if (!appended.isEmpty())
        modifyHistoryEntries([&](QList<HistoryEntry>& entries) { entries.append(appended); });
    // The totals are taken from the newest answer even when every entry in it was already listed.
    setHistoryTotalCount(read.value->totalCount());
    setHistoryHasMore(read.value->hasMore());
    setLoadingHistoryPage(false);
}

// Marks the entry as being deleted, removes its recording, then its row, and records the outcome
// for reprocessings still running. The entry is taken by value because the list it came from can
// change during the waits.
QCoro::Task<> AppSession::deleteHistoryEntryTask(QPointer<AppSession> self, HistoryEntry entry)
{
    if (!self)
        co_return;
    // Before the first wait, so that a reprocessing of this entry that ends later saves nothing.
    ++self->m_historyDeletionsUnderway[entry.id];
    // Held here so that the repository stays alive through a wait even if the session is
    // destroyed.
    const std::shared_ptr<HistoryRepository> history = self->m_dependencies.history;
    std::exception_ptr failure;
    try {
        QStringList recording;
        recording.append(entry.audioRelativePath.value_or(QString()));
        // The recording goes before the row. If removing it throws, the row's deletion is skipped
        // and the entry stays stored, so the user can try again.
        QCoro::Task<> deleting = self->deleteRecordings(std::move(recording));
        co_await std::move(deleting);
        if (!self)
            co_return;
        co_await history->deleteEntry(entry.id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The identifier is recorded before the underway mark is lowered, with no wait between the
    // two, so historyEntryWasRemoved has no gap in which it answers false. After a failure it is
    // not recorded, and the entry can be reprocessed again.
    if (!failure)
        self->m_deletedHistoryEntryIDs.insert(entry.id);
    // A count and not a flag, because the same entry may be deleted twice at once: the count goes
    // 1, 2, 1, 0. The key has to be removed at zero, since historyEntryWasRemoved tests for the
    // key and not for its value.
    if (--self->m_historyDeletionsUnderway[entry.id] == 0)
        self->m_historyDeletionsUnderway.remove(entry.id);
    co_await finishHistoryChange(self, failure);
}

QCoro::Task<> AppSession::deleteAllHistoryTask(QPointer<AppSession> self)
{
    if (!self)
        co_return;
    // Raised before the first wait, so that a reprocessing that ends during the clear does not
    // write its entry back.
    ++self->m_historyClearsUnderway;
    const std::shared_ptr<HistoryRepository> history = self->m_dependencies.history;
    std::exception_ptr failure;
    try {
        // Reads the stored entries from the repository instead of the loaded pages, so that
        // recordings of entries the view has not reached yet are deleted as well.
        const QList<HistoryEntry> entries = co_await history->entries();
        if (!self)
            co_return;
        QStringList recordings;
        for (const HistoryEntry& entry : entries)
            recordings.append(entry.audioRelativePath.value_or(QString()));
        QCoro::Task<> deleting = self->deleteRecordings(std::move(recordings));
        co_await std::move(deleting);
        if (!self)
            co_return;
        co_await history->deleteAll();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // The underway mark is replaced by the higher clear count without a wait between. A failed
    // clear leaves the count alone, so a reprocessing that ends after it may still save.
    --self->m_historyClearsUnderway;
    if (!failure)
        ++self->m_historyClearCount;
    co_await finishHistoryChange(self, failure);
}

// Covers deletions still running and those that finished since the caller began. A reprocessing
// that started at clear count 2 and finds 3 must not save, whatever its entry. The caller has to
// take the count before its first wait.
bool AppSession::historyEntryWasRemoved(const QUuid& id, quint64 clearCountAtStart) const
{
    return m_historyClearsUnderway > 0 || m_historyClearCount != clearCountAtStart ||
           m_historyDeletionsUnderway.contains(id) || m_deletedHistoryEntryIDs.contains(id);
}

// Runs the refusals in order, each ending the call before any model work starts, and then hands a
// copy of the entry to the task.
void AppSession::reprocessHistoryEntry(const HistoryEntry& entry)
{
    if (UnicodeText::trimmed(entry.rawText).isEmpty()) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "这条记录没有可重试的转写文本")));
        return;
    }
    if (entry.mode == CaptureMode::ask) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "历史指令仅供查看")));
        return;
    }
    // Read once and passed on, so the checks, the provider and the request agree even if the
    // preferences change while the model runs.
    const IntelligenceMode mode = m_preferences.intelligenceMode();
    if (mode == IntelligenceMode::raw) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "请先在“智能处理”中选择本地 AI 或 API 模型")));
        return;
    }
    if (mode == IntelligenceMode::local && !m_preferences.hasApprovedModelDownload) {
        // Asked as the settings ask: no capture waits for the answer, so declining it starts none.
        prepareLocalModel();
        return;
    }
    if (!capture().ensureIntelligenceAvailable(entry.mode))
        return;
    // Stays empty for the local mode, so no provider settings travel with a request that does not
    // need them.
    std::optional<RemoteProviderConfiguration> provider;
    if (mode == IntelligenceMode::remote)
        provider = trimmedRemoteProviderConfiguration(m_preferences.remoteProvider);
    reprocessHistoryEntryTask(this, entry, mode, std::move(provider));
}

QCoro::Task<> AppSession::reprocessHistoryEntryTask(QPointer<AppSession> self, HistoryEntry entry,
                                                    IntelligenceMode mode,
                                                    std::optional<RemoteProviderConfiguration> provider)
{
    if (!self)
        co_return;
    // Taken before the first wait, as historyEntryWasRemoved needs it to notice a clear that
    // starts and ends while the model is running.
    const quint64 clearCount = self->m_historyClearCount;
    // The context and the tone come from what was stored with the entry, not from the application
    // in front now.
    CapturedContext context;
    context.applicationName = entry.applicationName;
    context.bundleIdentifier = entry.bundleIdentifier;
    context.windowTitle = entry.windowTitle;
    // Translation entries are translated again and the other modes are polished. Entries in the
    // ask mode were turned away by reprocessHistoryEntry and do not reach this choice from there.
    IntelligenceRequest request{
        .task = entry.mode == CaptureMode::translation ? IntelligenceTask::translate : IntelligenceTask::polish,
        .mode = mode,
        .remoteProvider = std::move(provider),
        .transcript = entry.rawText,
        .targetLanguage = entry.targetLanguage,
        .context = std::move(context),
        .dictionary = CaptureCompletion::dictionaryForModels(self->dictionaryEntries()),
        .toneInstruction = self->capture().toneInstruction(entry.bundleIdentifier).instruction,
    };
    std::optional<SessionTask> poll;
    if (mode == IntelligenceMode::local)
        poll = CaptureTimers::startModelStatusPoll(self);
    const std::shared_ptr<IntelligenceProcessing> intelligence = self->m_dependencies.intelligence;
    const std::shared_ptr<HistoryRepository> history = self->m_dependencies.history;
    std::exception_ptr failure;
    bool saved = false;
    try {
        // The run carries no cancellation. Deleting the entry meanwhile does not stop the model;
        // it makes the check after the wait discard the result.
        QCoro::Task<IntelligenceResult> call = intelligence->process(request, CancellationToken::none());
        const IntelligenceResult result = co_await std::move(call);
        // An entry deleted meanwhile stays deleted.
        if (self && !self->historyEntryWasRemoved(entry.id, clearCount)) {
            // The entry is this task's own copy from the start of the run. Just these three fields
            // change before the whole copy is saved.
            entry.finalText = result.text;
            entry.status = HistoryStatus::completed;
            // A result whose source is raw counts as completed but not as enhanced.
            entry.wasEnhanced = result.source != IntelligenceResultSource::raw;
            QCoro::Task<> saving = history->save(entry);
            co_await std::move(saving);
            saved = true;
        }
    } catch (...) {
        // Catches a failed model run and a failed save alike; both are reported below under the
        // same prefix.
        failure = std::current_exception();
    }
    // Comes before the check for the session, so that the poll ends on success, on failure and
    // when the session is gone.
    if (poll)
        poll->cancel();
    if (!self)
        co_return;
    if (failure) {
        self->setCurrentError(errorMessage(failure, key(QT_TRANSLATE_NOOP("Localizable", "智能处理失败"))));
        co_return;
    }
    // A result dropped because its entry was removed ends here without an error and without a
    // reload.
    if (saved)
        co_await self->reloadHistoryUsage();
}

void AppSession::exportRecording(const HistoryEntry& entry)
{
    const std::optional<QString> source = recordingURL(entry.audioRelativePath);
    // Catches entries without a recording as well as recordings whose file has since disappeared
    // or is not a regular file.
    if (!source || !QFileInfo(*source).isFile()) {
        setCurrentError(key(QT_TRANSLATE_NOOP("Localizable", "这条记录没有可下载的音频")));
        return;
    }
    // The file dialog is created on first use, and only when no other chooser has been set.
    if (!m_recordingExportChooser)
        m_recordingExportChooser = RecordingExportChooser::fileDialog();
    const QPointer<AppSession> self(this);
    // The answer may arrive after the session is gone, so the callback holds a weak pointer and
    // its own copy of the source path. No answer or an empty path ends the export without an
    // error.
    m_recordingExportChooser->choose(proposedExportName(entry.id), [self, from = *source](std::optional<QString> to) {
        if (self && to && !to->isEmpty())
            copyRecording(self, from, *to);
    });
}

QCoro::Task<> AppSession::copyRecording(QPointer<AppSession> self, QString source, QString destination)
{
    if (!self)
        co_return;
    // Created at the first export and kept for later ones. The local copy below keeps the worker
    // alive through the wait even if the session is destroyed.
    if (!self->m_exportWorker)
        self->m_exportWorker = std::make_shared<SerialExecutor>(QStringLiteral("recording export"));
    const std::shared_ptr<SerialExecutor> worker = self->m_exportWorker;
    std::optional<QString> failure;
    // The job holds the two paths by value and not the session, because it runs off the
    // user-interface thread. A failure is turned into text here; an empty result means the copy
    // succeeded.
    auto job = [source, destination]() -> std::optional<QString> {
        try {
            copyReplacing(source, destination);
        } catch (const std::exception& error) {
            return QString::fromStdString(error.what());
        }
        return std::nullopt;
    };
    QCoro::Task<std::optional<QString>> copying = worker->run(std::move(job));
    failure = co_await std::move(copying);
    if (self) {
        emit self->recordingExportFinished(!failure);
        if (failure)
            self->setCurrentError(
                QStringLiteral("%1：%2").arg(QCoreApplication::translate("Localizable", "音频导出失败"), *failure));
    }
}

void AppSession::setRecordingExportChooser(std::shared_ptr<RecordingExportChooser> chooser)
{
    // Setting a null chooser makes the next export create the file dialog again.
    m_recordingExportChooser = std::move(chooser);
}

// ---- QML faces

std::optional<HistoryEntry> AppSession::loadedHistoryEntry(const QString& id) const
{
    // Text that is not an identifier becomes a null QUuid, which matches no entry with a real
    // identifier. The result is a copy, so it stays valid when the list changes.
    const QUuid uuid(id);
    for (const HistoryEntry& entry : historyEntries())
        if (entry.id == uuid)
            return entry;
    return std::nullopt;
}

void AppSession::loadHistoryFromView(const QString& search, const QVariant& mode)
{
    std::optional<CaptureMode> filter;
    // An undefined or null mode from the view means no filter.
    if (mode.isValid() && !mode.isNull())
        filter = json::caseNamed<CaptureMode>(mode.toString());
    loadHistory(search, filter);
}

void AppSession::loadNextHistoryPageFromView()
{
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle. The other view calls rely on the same behaviour.
    loadNextHistoryPage();
}

void AppSession::deleteHistoryEntryFromView(const QString& id)
{
    // An identifier that is not among the loaded entries is ignored without an error.
    if (const std::optional<HistoryEntry> entry = loadedHistoryEntry(id))
        deleteHistoryEntryTask(this, *entry);
}

void AppSession::deleteAllHistory()
{
    deleteAllHistoryTask(this);
}

void AppSession::reprocessHistoryEntryFromView(const QString& id)
{
    if (const std::optional<HistoryEntry> entry = loadedHistoryEntry(id))
        reprocessHistoryEntry(*entry);
}

void AppSession::exportRecordingFromView(const QString& id)
{
    if (const std::optional<HistoryEntry> entry = loadedHistoryEntry(id))
        exportRecording(*entry);
}

}  // namespace sovri
