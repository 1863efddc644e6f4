#include "core/storage/migration/ApplicationDataMigrationError.h"

#include <QCoreApplication>

namespace sovri {

namespace {

using Kind = ApplicationDataMigrationError::Kind;

QString describe(Kind kind, const QString& payload)
{
    switch (kind) {
    case Kind::sourceIsNotDirectory: return QCoreApplication::translate("Localizable", "旧数据路径不是目录：") + payload;
    case Kind::reconciliationConflicts: return QCoreApplication::translate("Localizable", "新旧数据存在内容冲突，迁移已安全停止；恢复报告：") + payload;
    case Kind::migrationLocked: return QCoreApplication::translate("Localizable", "另一个 Sovri 数据迁移仍在进行：") + payload;
    case Kind::invalidJournal: return QCoreApplication::translate("Localizable", "数据迁移日志无法验证：") + payload;
    case Kind::invalidReceipt: return QCoreApplication::translate("Localizable", "数据迁移回执无法验证：") + payload;
    case Kind::recoveryRequired: return QCoreApplication::translate("Localizable", "数据迁移需要人工恢复：") + payload;
    case Kind::rootsMustShareParent: return QCoreApplication::translate("Localizable", "旧数据目录与新数据目录必须位于同一个 Application Support 父目录");
    }
    return {};
}

}  // namespace

ApplicationDataMigrationError::ApplicationDataMigrationError(Kind kind, QString payload)
    : std::runtime_error(describe(kind, payload).toStdString()), m_kind(kind), m_payload(std::move(payload))
{
}

ApplicationDataMigrationError ApplicationDataMigrationError::sourceIsNotDirectory(const QString& path)
{
    return {Kind::sourceIsNotDirectory, path};
}

ApplicationDataMigrationError ApplicationDataMigrationError::reconciliationConflicts(const QString& reportPath)
{
    return {Kind::reconciliationConflicts, reportPath};
}

ApplicationDataMigrationError ApplicationDataMigrationError::migrationLocked(const QString& lockPath)
{
    return {Kind::migrationLocked, lockPath};
}

ApplicationDataMigrationError ApplicationDataMigrationError::invalidJournal(const QString& detail)
{
    return {Kind::invalidJournal, detail};
}

ApplicationDataMigrationError ApplicationDataMigrationError::invalidReceipt(const QString& receiptPath)
{
    return {Kind::invalidReceipt, receiptPath};
}

ApplicationDataMigrationError ApplicationDataMigrationError::recoveryRequired(const QString& detail)
{
    return {Kind::recoveryRequired, detail};
}

ApplicationDataMigrationError ApplicationDataMigrationError::rootsMustShareParent()
{
    return {Kind::rootsMustShareParent, QString()};
}

QString ApplicationDataMigrationError::kindName() const
{
    switch (m_kind) {
    case Kind::sourceIsNotDirectory: return QStringLiteral("sourceIsNotDirectory");
    case Kind::reconciliationConflicts: return QStringLiteral("reconciliationConflicts");
    case Kind::migrationLocked: return QStringLiteral("migrationLocked");
    case Kind::invalidJournal: return QStringLiteral("invalidJournal");
    case Kind::invalidReceipt: return QStringLiteral("invalidReceipt");
    case Kind::recoveryRequired: return QStringLiteral("recoveryRequired");
    case Kind::rootsMustShareParent: return QStringLiteral("rootsMustShareParent");
    }
    return {};
}

QString ApplicationDataMigrationError::description() const { return describe(m_kind, m_payload); }

QString describeMigrationFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UserFacingError& failure) {
        return failure.errorDescription();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return QCoreApplication::translate("Localizable", "未知错误");
    }
}

}  // namespace sovri
