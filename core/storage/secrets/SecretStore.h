#pragma once

#include "core/model/UserFacingError.h"

#include <QCoroTask>
#include <QString>

#include <stdexcept>

namespace sovri {

// A failure of the secret store. Its text never holds the secret.
class SecretStoreError : public std::runtime_error, public UserFacingError {
public:
    enum class Kind { unavailable, accessDenied, failed };

    SecretStoreError(Kind kind, QString detail);

    Kind kind() const { return m_kind; }
    QString kindName() const;
    const QString& detail() const { return m_detail; }
    QString description() const;
    QString errorDescription() const override { return description(); }

private:
    Kind m_kind;
    QString m_detail;
};

// One secret of the application kept outside every file: the remote provider's API key. The
// operations may suspend; a missing item is not a failure.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret, or an empty text when there is none.
    virtual QCoro::Task<QString> read() = 0;
    // Adds or replaces the secret. An empty text removes it.
    virtual QCoro::Task<void> write(QString secret) = 0;
    // Removes the secret; nothing to remove is no error.
    virtual QCoro::Task<void> remove() = 0;
};

}  // namespace sovri
