#pragma once

#include "core/storage/secrets/SecretStore.h"

#include <QString>

class QObject;

namespace sovri {

// The secret store over the desktop's Secret Service (gnome-keyring, KWallet's bridge…) through
// QtKeychain. The insecure fallback (a plain file) stays off: without a Secret Service every
// operation fails instead. The keychain jobs run on the application's main thread; callers may
// await from any thread that runs an event loop.
class LinuxSecretStore final : public SecretStore {
public:
    explicit LinuxSecretStore(QString service = QStringLiteral("app.sovri.mac"),
                              QString key = QStringLiteral("remote-provider-api-key"));
    ~LinuxSecretStore() override;
    LinuxSecretStore(const LinuxSecretStore&) = delete;
    LinuxSecretStore& operator=(const LinuxSecretStore&) = delete;

    QCoro::Task<QString> read() override;
    QCoro::Task<void> write(QString secret) override;
    QCoro::Task<void> remove() override;

private:
    QString m_service;
    QString m_key;
    QObject* m_context;  // lives on the application's main thread
};

}  // namespace sovri
