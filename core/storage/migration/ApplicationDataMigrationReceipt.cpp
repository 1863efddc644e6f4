/*
 * Turns a migration receipt into a JSON object and back, one key for each field. The two functions
 * mirror each other, so a key renamed or added in one has to change in the other, or receipts
 * already on disk stop loading.
 */
#include "core/storage/migration/ApplicationDataMigrationReceipt.h"

#include "core/storage/migration/MigrationRecords.h"

namespace sovri::json {

// The two file-system numbers are encoded by a helper first and go in through setRaw; the decoder
// has to undo them with the matching helper.
template<> QJsonValue encode(const ApplicationDataMigrationReceipt& value)
{
    return ObjectWriter()
        .set(QStringLiteral("version"), value.version)
        .set(QStringLiteral("migrationIdentifier"), value.migrationIdentifier)
        .set(QStringLiteral("sourceBundleIdentifier"), value.sourceBundleIdentifier)
        .set(QStringLiteral("destinationBundleIdentifier"), value.destinationBundleIdentifier)
        .set(QStringLiteral("completedAt"), value.completedAt)
        .setRaw(QStringLiteral("rootDeviceIdentifier"), encodeFileSystemNumber(value.rootDeviceIdentifier))
        .setRaw(QStringLiteral("rootFileIdentifier"), encodeFileSystemNumber(value.rootFileIdentifier))
        .set(QStringLiteral("loginItemStatus"), value.loginItemStatus);
}

// Each field is read as required, so the struct's defaults do not survive decoding. The version is
// read but not judged here: the callers compare it, together with the bundle identifiers, before
// they trust the receipt.
template<> ApplicationDataMigrationReceipt decode<ApplicationDataMigrationReceipt>(const QJsonValue& value)
{
    const ObjectReader reader(value);
    ApplicationDataMigrationReceipt receipt;
    receipt.version = reader.required<qint64>(QStringLiteral("version"));
    receipt.migrationIdentifier = reader.required<QUuid>(QStringLiteral("migrationIdentifier"));
    receipt.sourceBundleIdentifier = reader.required<QString>(QStringLiteral("sourceBundleIdentifier"));
    receipt.destinationBundleIdentifier = reader.required<QString>(QStringLiteral("destinationBundleIdentifier"));
    receipt.completedAt = reader.required<QDateTime>(QStringLiteral("completedAt"));
    receipt.rootDeviceIdentifier = requiredFileSystemNumber(reader, QStringLiteral("rootDeviceIdentifier"));
    receipt.rootFileIdentifier = requiredFileSystemNumber(reader, QStringLiteral("rootFileIdentifier"));
    receipt.loginItemStatus = reader.required<LoginItemIdentityMigrationStatus>(QStringLiteral("loginItemStatus"));
    return receipt;
}

}  // namespace sovri::json
