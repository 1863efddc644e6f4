#pragma once

// The byte form shared by every migration record: JSON, pretty-printed, keys sorted, slashes not
// escaped, times in UTC with whole seconds, UUIDs upper case. Device and file numbers are JSON
// integers over the whole unsigned 64-bit range: QJsonValue holds only signed 64-bit integers
// exactly, so larger numbers travel through it as marked strings that never reach the bytes.

#include "core/model/Json.h"
#include "core/storage/PosixFileSystem.h"

#include <QByteArray>
#include <QJsonValue>

namespace sovri {

QJsonValue encodeFileSystemNumber(quint64 value);
quint64 decodeFileSystemNumber(const QJsonValue& value);  // throws json::DecodingError
quint64 requiredFileSystemNumber(const json::ObjectReader& reader, const QString& key);

QByteArray migrationRecordBytes(const QJsonValue& encoded);
QJsonValue parseMigrationRecord(const QByteArray& bytes);  // throws json::DecodingError

template<typename T> QByteArray writeMigrationRecord(const T& record)
{
    return migrationRecordBytes(json::encode(record));
}

template<typename T> T readMigrationRecord(const QByteArray& bytes)
{
    return json::decodeValue<T>(parseMigrationRecord(bytes));
}

}  // namespace sovri
