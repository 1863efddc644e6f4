#pragma once

#include "core/model/Json.h"

#include <QString>

namespace sovri {

// The record of an unfinished model download, ".sovri-model-download.json" in the models folder:
// one per folder, and it counts only for the model it names.
struct DownloadCheckpoint {
    QString modelIdentifier;
    double progress = 0;
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;

    bool operator==(const DownloadCheckpoint &) const = default;
};

} // namespace sovri

namespace sovri::json {

template <> QJsonValue encode(const DownloadCheckpoint &value);
// All four keys are required.
template <> DownloadCheckpoint decode<DownloadCheckpoint>(const QJsonValue &value);

} // namespace sovri::json
