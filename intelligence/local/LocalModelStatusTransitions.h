#pragma once

#include "core/model/device/LocalModelStatus.h"
#include "intelligence/local/DownloadCheckpoint.h"

#include <optional>

namespace sovri {

// The statuses the local model runtime reports, from its files and its progress reports. Pure
// functions: the runtime owns the state and the clock.
class LocalModelStatusTransitions {
public:
    // At start: the marker wins, then a checkpoint of this model, else the first-use status.
    static LocalModelStatus initial(const QString &modelIdentifier, bool modelReady,
                                    const std::optional<DownloadCheckpoint> &checkpoint);
    // When a load begins; `checkpoint` counts only when it names this model.
    static LocalModelStatus loadBegins(const QString &modelIdentifier,
                                       const std::optional<DownloadCheckpoint> &checkpoint);

    struct ProgressReport {
        qint64 completedBytes = 0;
        qint64 totalBytes = 0;
        double fraction = 0;
    };
    // One accepted report of the current load. `secondsSinceLastReport` is absent before the
    // first; `lastReportBytes` is the downloaded count at that report. Progress and byte counts
    // never go back; the speed changes only when new bytes came in some time.
    static LocalModelStatus progress(const LocalModelStatus &current, const QString &modelIdentifier,
                                     const ProgressReport &report, std::optional<double> secondsSinceLastReport,
                                     qint64 lastReportBytes);

    static LocalModelStatus loaded(const QString &modelIdentifier);
    static LocalModelStatus failed(const QString &modelIdentifier, const QString &description);
    // A pause (or an interruption without a reason): the rest of the status stays.
    static LocalModelStatus paused(const LocalModelStatus &current);
    // After a discard, or a load interrupted for one.
    static LocalModelStatus discarded(const QString &modelIdentifier);
    static LocalModelStatus idleUnloaded(const QString &modelIdentifier);

    static DownloadCheckpoint checkpoint(const LocalModelStatus &status);
    // NaN and negatives give 0, values above 1 give 1.
    static double clampedProgress(double progress);
};

} // namespace sovri
