#pragma once

#include "core/model/Json.h"

#include <QString>

#include <optional>

namespace sovri {

enum class LocalModelState {
    unavailable,
    downloading,
    paused,  // partly downloaded; the download can continue
    ready,   // on disk, not loaded
    loading,
    loaded,
    failed,
};

// What the on-device language model is doing, as reported by its runtime.
struct LocalModelStatus {
    LocalModelState state = LocalModelState::unavailable;
    QString modelIdentifier;
    double progress = 0;  // 0…1 by the producers' convention; not enforced here
    QString message;
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;
    std::optional<double> bytesPerSecond;

    LocalModelStatus() = default;
    // Negative byte counts become 0; everything else is stored as given.
    LocalModelStatus(LocalModelState state, QString modelIdentifier, double progress, QString message,
                     qint64 downloadedBytes, qint64 totalBytes, std::optional<double> bytesPerSecond = std::nullopt);

    bool operator==(const LocalModelStatus&) const = default;
};

}  // namespace sovri

SOVRI_JSON_ENUM(sovri::LocalModelState,
                {sovri::LocalModelState::unavailable, "unavailable"},
                {sovri::LocalModelState::downloading, "downloading"},
                {sovri::LocalModelState::paused, "paused"},
                {sovri::LocalModelState::ready, "ready"},
                {sovri::LocalModelState::loading, "loading"},
                {sovri::LocalModelState::loaded, "loaded"},
                {sovri::LocalModelState::failed, "failed"})

namespace sovri::json {

template<> QJsonValue encode(const LocalModelStatus& value);
// Strict; decoded values are kept as stored (no clamping).
template<> LocalModelStatus decode<LocalModelStatus>(const QJsonValue& value);

}  // namespace sovri::json
