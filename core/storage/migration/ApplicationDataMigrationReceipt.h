#pragma once

#include "core/model/Json.h"
#include "core/model/LoginItemIdentityMigrationStatus.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace sovri {

// Proof of a finished migration, kept inside the current data folder. Only `loginItemStatus` is
// ever changed after it is written.
struct ApplicationDataMigrationReceipt {
    static constexpr qint64 schemaVersion = 1;

    qint64 version = schemaVersion;
    QUuid migrationIdentifier;
    QString sourceBundleIdentifier;
    QString destinationBundleIdentifier;
    QDateTime completedAt;
    quint64 rootDeviceIdentifier = 0;
    quint64 rootFileIdentifier = 0;
    LoginItemIdentityMigrationStatus loginItemStatus = LoginItemIdentityMigrationStatus::pending;

    bool operator==(const ApplicationDataMigrationReceipt&) const = default;
};

namespace json {
template<> QJsonValue encode(const ApplicationDataMigrationReceipt& value);
template<> ApplicationDataMigrationReceipt decode<ApplicationDataMigrationReceipt>(const QJsonValue& value);
}  // namespace json

}  // namespace sovri
