/*
 * Builds a model status from reported values and converts it to and from JSON. The constructor
 * corrects only the byte counts, and decoding goes around it by assigning fields to a default
 * status, so a stored count of -1 comes back as -1.
 */
#include "core/model/device/LocalModelStatus.h"

#include <algorithm>

namespace sovri {

// Progress is taken as given and not derived from the byte counts, nor are the counts checked
// against each other: 120 of 100 bytes is kept. A total of -1 becomes 0, so code that divides by
// the total has to handle 0 first.
LocalModelStatus::LocalModelStatus(LocalModelState state, QString modelIdentifier, double progress, QString message,
                                   qint64 downloadedBytes, qint64 totalBytes, std::optional<double> bytesPerSecond)
    : state(state),
      modelIdentifier(std::move(modelIdentifier)),
      progress(progress),
      message(std::move(message)),
      downloadedBytes(std::max<qint64>(downloadedBytes, 0)),
      totalBytes(std::max<qint64>(totalBytes, 0)),
      bytesPerSecond(bytesPerSecond)
{
}

}  // namespace sovri

namespace sovri::json {

template<> QJsonValue encode(const LocalModelStatus& value)
{
    return ObjectWriter()
        .set(QStringLiteral("state"), value.state)
        .set(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .set(QStringLiteral("progress"), value.progress)
        .set(QStringLiteral("message"), value.message)
        .set(QStringLiteral("downloadedBytes"), value.downloadedBytes)
        .set(QStringLiteral("totalBytes"), value.totalBytes)
        .setOptional(QStringLiteral("bytesPerSecond"), value.bytesPerSecond);
}

template<> LocalModelStatus decode<LocalModelStatus>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    LocalModelStatus status;
    status.state = reader.required<LocalModelState>(QStringLiteral("state"));
    status.modelIdentifier = reader.required<QString>(QStringLiteral("modelIdentifier"));
    status.progress = reader.required<double>(QStringLiteral("progress"));
    status.message = reader.required<QString>(QStringLiteral("message"));
    status.downloadedBytes = reader.required<qint64>(QStringLiteral("downloadedBytes"));
    status.totalBytes = reader.required<qint64>(QStringLiteral("totalBytes"));
    // Only the speed may be missing; an absent value stays distinct from a measured speed of 0.
    status.bytesPerSecond = reader.optional<double>(QStringLiteral("bytesPerSecond"));
    return status;
}

}  // namespace sovri::json
