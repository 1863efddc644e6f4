#pragma once

#include "core/model/UserFacingError.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace sovri {

// Why the legacy data migration stopped. Each case carries a path or a detail text that its
// user-facing description appends.
class ApplicationDataMigrationError : public std::runtime_error, public UserFacingError {
public:
    enum class Kind {
        sourceIsNotDirectory,
        reconciliationConflicts,
        migrationLocked,
        invalidJournal,
        invalidReceipt,
        recoveryRequired,
        rootsMustShareParent,
    };

    static ApplicationDataMigrationError sourceIsNotDirectory(const QString& path);
    static ApplicationDataMigrationError reconciliationConflicts(const QString& reportPath);
    static ApplicationDataMigrationError migrationLocked(const QString& lockPath);
    static ApplicationDataMigrationError invalidJournal(const QString& detail);
    static ApplicationDataMigrationError invalidReceipt(const QString& receiptPath);
    static ApplicationDataMigrationError recoveryRequired(const QString& detail);
    static ApplicationDataMigrationError rootsMustShareParent();

    Kind kind() const { return m_kind; }
    const QString& payload() const { return m_payload; }
    QString kindName() const;
    QString description() const;
    QString errorDescription() const override { return description(); }

    bool operator==(const ApplicationDataMigrationError& other) const
    {
        return m_kind == other.m_kind && m_payload == other.m_payload;
    }

private:
    ApplicationDataMigrationError(Kind kind, QString payload);

    Kind m_kind;
    QString m_payload;
};

// The user-facing description of any error the migration passes on: its own cases, file-system
// and codec errors, or whatever a callback threw.
QString describeMigrationFailure(const std::exception_ptr& error);

}  // namespace sovri
