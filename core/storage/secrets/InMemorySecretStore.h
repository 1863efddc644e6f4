#pragma once

#include "core/storage/secrets/SecretStore.h"

#include <QMutex>

namespace sovri {

// A secret store that keeps the secret in memory, for tests and the fixture set. It can be told to
// fail, to show what callers do when the real one refuses.
class InMemorySecretStore final : public SecretStore {
public:
    explicit InMemorySecretStore(QString secret = QString());

    QCoro::Task<QString> read() override;
    QCoro::Task<void> write(QString secret) override;
    QCoro::Task<void> remove() override;

    QString secret() const;
    void setFailsReading(bool fails);
    void setFailsWriting(bool fails);
    // How many writes and removals reached the store, failed ones included.
    int changeCount() const;

private:
    mutable QMutex m_mutex;
    QString m_secret;
    bool m_failsReading = false;
    bool m_failsWriting = false;
    int m_changeCount = 0;
};

}  // namespace sovri
