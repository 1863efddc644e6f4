/*
 * Converts a download checkpoint to and from a JSON object, with the same four key names both
 * ways.
 */
#include "intelligence/local/DownloadCheckpoint.h"

namespace sovri::json {

template <> QJsonValue encode(const DownloadCheckpoint &value)
{
    return ObjectWriter()
        .set(QStringLiteral("modelIdentifier"), value.modelIdentifier)
        .set(QStringLiteral("progress"), value.progress)
        .set(QStringLiteral("downloadedBytes"), value.downloadedBytes)
        .set(QStringLiteral("totalBytes"), value.totalBytes);
}

template <> DownloadCheckpoint decode<DownloadCheckpoint>(const QJsonValue &value)
{
    const ObjectReader reader(value);
    // The braces fill the fields by position, in the struct's order; downloadedBytes and
    // totalBytes are both qint64, so swapping them would still compile.
    return DownloadCheckpoint{reader.required<QString>(QStringLiteral("modelIdentifier")),
                              reader.required<double>(QStringLiteral("progress")),
                              reader.required<qint64>(QStringLiteral("downloadedBytes")),
                              reader.required<qint64>(QStringLiteral("totalBytes"))};
}

} // namespace sovri::json
