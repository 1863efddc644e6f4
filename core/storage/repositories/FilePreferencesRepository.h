#pragma once

#include "core/async/SerialExecutor.h"
#include "core/contracts/PreferencesRepository.h"
#include "core/storage/documents/JSONDocumentStore.h"
#include "core/storage/secrets/SecretStore.h"

#include <functional>
#include <memory>
#include <optional>

namespace sovri {

// The preferences in preferences.json (owner-only), with the remote provider's API key kept in
// the secret store: the document always holds an empty key, the loaded record the real one.
class FilePreferencesRepository final : public PreferencesRepository {
public:
    // Told, in the user's words, what load or save could not do with the key while the rest went
    // on: a secret store that could not be read, or an older key it would not take. May be called
    // on any thread.
    using NoticeHandler = std::function<void(const QString& notice)>;

    FilePreferencesRepository(QString filePath, std::shared_ptr<SecretStore> secrets, NoticeHandler notices = {});

    // The decoded document (or the defaults when there is none) with the key from the secret store;
    // a key left in an older document is moved into the secret store. An undecodable document is
    // moved aside before the error is thrown (the error says where), so no later save destroys it.
    QCoro::Task<UserPreferences> load() override;
    // Stores the key first when it changed, then writes the document without it; when the write
    // fails the previous key is put back.
    QCoro::Task<> save(UserPreferences preferences) override;

private:
    void notify(const QString& notice) const;

    JSONDocumentStore<UserPreferences> m_store;
    std::shared_ptr<SecretStore> m_secrets;
    NoticeHandler m_notices;
    SerialExecutor m_executor{QStringLiteral("preferences")};
    std::optional<QString> m_storedKey;  // what the secret store holds, when known; on m_executor
};

}  // namespace sovri
