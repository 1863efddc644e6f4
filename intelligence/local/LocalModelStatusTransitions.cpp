/*
 * Computes each status from the previous one, a checkpoint or a progress report, and holds no
 * state itself. A load starts at the checkpoint's figures, climbs through reports and turns to
 * loading once progress reaches 1. Pausing keeps the figures, so that a checkpoint made from the
 * status can restore them after a restart. The ready state covers both a cached and a not yet
 * downloaded model; progress 1 or 0 tells them apart.
 */
#include "intelligence/local/LocalModelStatusTransitions.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace sovri {

namespace {

QString pausedMessage()
{
    return QCoreApplication::translate("Localizable", "本地模型下载已暂停，可继续下载");
}

} // namespace

double LocalModelStatusTransitions::clampedProgress(double progress)
{
    // NaN needs its own test because std::clamp would hand it back unchanged.
    return std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0);
}

LocalModelStatus LocalModelStatusTransitions::initial(const QString &modelIdentifier, bool modelReady,
                                                      const std::optional<DownloadCheckpoint> &checkpoint)
{
    if (modelReady)
        return {LocalModelState::ready, modelIdentifier, 1.0, QCoreApplication::translate("Localizable", "模型已缓存在本机，使用时加载"), 0, 0};
    if (checkpoint && checkpoint->modelIdentifier == modelIdentifier) {
        return {LocalModelState::paused, modelIdentifier, clampedProgress(checkpoint->progress), pausedMessage(),
                checkpoint->downloadedBytes, checkpoint->totalBytes};
    }
    return {LocalModelState::ready, modelIdentifier, 0, QCoreApplication::translate("Localizable", "首次使用时下载约 3.03 GB 的本地模型"), 0, 0};
}

LocalModelStatus LocalModelStatusTransitions::loadBegins(const QString &modelIdentifier,
                                                         const std::optional<DownloadCheckpoint> &checkpoint)
{
    // A checkpoint of another model is ignored, so its byte counts never leak into this load.
    const bool own = checkpoint && checkpoint->modelIdentifier == modelIdentifier;
    const double progress = own ? checkpoint->progress : 0;
    const qint64 downloaded = own ? checkpoint->downloadedBytes : 0;
    const qint64 total = own ? checkpoint->totalBytes : 0;
    // A checkpoint at progress 0 has nothing to continue and gets the same message as a fresh
    // start.
    const QString message = progress > 0 ? QCoreApplication::translate("Localizable", "正在继续下载本地模型") : QCoreApplication::translate("Localizable", "正在检查并下载本地模型");
    return {LocalModelState::downloading, modelIdentifier, progress, message, downloaded, total};
}

// Example: from 0.40 with 400 of 1000 bytes, a report of 0.456 with 456 bytes, 2 seconds after one
// at 400, gives 28 bytes per second and shows 45%.
LocalModelStatus LocalModelStatusTransitions::progress(const LocalModelStatus &current, const QString &modelIdentifier,
                                                       const ProgressReport &report,
                                                       std::optional<double> secondsSinceLastReport,
                                                       qint64 lastReportBytes)
{
    const double previous = std::isfinite(current.progress) ? clampedProgress(current.progress) : 0.0;
    // An infinite fraction falls back to the previous progress; clamping alone would make it 1 and
    // announce a finished download.
    const double reported = std::isfinite(report.fraction) ? clampedProgress(report.fraction) : previous;
    const qint64 downloaded = std::max(current.downloadedBytes, report.completedBytes);
    const qint64 total = std::max(current.totalBytes, report.totalBytes);
    std::optional<double> speed = current.bytesPerSecond;
    // Guards against dividing by zero and against a speed of zero or less; otherwise the last
    // known speed stays.
    if (secondsSinceLastReport && *secondsSinceLastReport > 0 && lastReportBytes < downloaded)
        speed = double(downloaded - lastReportBytes) / *secondsSinceLastReport;
    const double progress = std::max(previous, reported);
    // Since progress never falls, a late lower report cannot bring the status back from loading to
    // downloading.
    if (progress >= 1.0)
        return {LocalModelState::loading, modelIdentifier, progress, QCoreApplication::translate("Localizable", "模型已下载，正在加载"), downloaded, total, speed};
    // Truncated rather than rounded, so 0.999 shows 99% and not 100% while bytes are still
    // missing.
    const int percent = static_cast<int>(std::trunc(progress * 100.0));
    return {LocalModelState::downloading, modelIdentifier, progress,
            QCoreApplication::translate("Localizable", "正在下载本地模型 · ") + QString::number(percent) + QLatin1Char('%'), downloaded, total, speed};
}

LocalModelStatus LocalModelStatusTransitions::loaded(const QString &modelIdentifier)
{
    return {LocalModelState::loaded, modelIdentifier, 1.0, QCoreApplication::translate("Localizable", "Qwen3.5 4B 已在本机加载"), 0, 0};
}

LocalModelStatus LocalModelStatusTransitions::failed(const QString &modelIdentifier, const QString &description)
{
    // Progress and byte counts restart from zero, so the maximum taken in progress() does not
    // carry them into a later attempt.
    return {LocalModelState::failed, modelIdentifier, 0, description, 0, 0};
}

LocalModelStatus LocalModelStatusTransitions::paused(const LocalModelStatus &current)
{
    LocalModelStatus status = current;
    status.state = LocalModelState::paused;
    status.message = pausedMessage();
    // No bytes arrive during a pause, so the old speed would mislead.
    status.bytesPerSecond.reset();
    return status;
}

LocalModelStatus LocalModelStatusTransitions::discarded(const QString &modelIdentifier)
{
    return {LocalModelState::ready, modelIdentifier, 0, QCoreApplication::translate("Localizable", "等待下载本地模型"), 0, 0};
}

LocalModelStatus LocalModelStatusTransitions::idleUnloaded(const QString &modelIdentifier)
{
    return {LocalModelState::ready, modelIdentifier, 1.0, QCoreApplication::translate("Localizable", "模型已缓存，使用时自动加载"), 0, 0};
}

DownloadCheckpoint LocalModelStatusTransitions::checkpoint(const LocalModelStatus &status)
{
    // State and message are not stored: initial() derives the paused state from the checkpoint's
    // presence and model identifier.
    return DownloadCheckpoint{status.modelIdentifier, status.progress, status.downloadedBytes, status.totalBytes};
}

} // namespace sovri
