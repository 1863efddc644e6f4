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
// the secret store: the document holds an empty key, the loaded record the real one. The one
// exception is a key an earlier version left in the document, which stays there until the secret
// store takes it.
//
// The secret store is changed only when the user changed the key: the repository remembers the key
// it last handed out or was given and stored, and a save whose key equals it leaves the store alone. A key
// that could not be read at load is handed out empty, and stays where it is.
class FilePreferencesRepository final : public PreferencesRepository {
public:
    // Told, in the user's words, what load or save could not do with the key while the rest went
    // on: a secret store that could not be read, an older key it would not take, or a key entered
    // by the user that it would not keep. May be called on any thread.
    using NoticeHandler = std::function<void(const QString& notice)>;

    FilePreferencesRepository(QString filePath, std::shared_ptr<SecretStore> secrets, NoticeHandler notices = {});

    // Whether a keyring that cannot be read is worth a notice: the remote mode is chosen, or the
    // remote provider's settings differ from the defaults.
    static bool usesRemoteProvider(const UserPreferences& preferences);

    // The decoded document (or the defaults when there is none) with the key from the secret store;
    // a key left in an older document is moved into the secret store. An undecodable document is
    // moved aside before the error is thrown (the error says where), so no later save destroys it.
    QCoro::Task<UserPreferences> load() override;
    // Writes the document, then stores the key when the user changed it. A failed write throws
    // and leaves the secret store alone; a key the secret store would not take is no failed save:
    // the settings are kept, the notice handler is told that the key was not, the answer is false
    // and the next save carrying that key tries the store again.
    QCoro::Task<bool> save(UserPreferences preferences) override;

private:
    // What the repository knows of the key; on m_executor.
    struct KeyState {
        QString handedOut;             // the key last loaded or saved
        bool leftInDocument = false;   // it is an older document's key the secret store has not taken
    };

    void notify(const QString& notice) const;
    QCoro::Task<> setKeyState(KeyState state);

    JSONDocumentStore<UserPreferences> m_store;
    std::shared_ptr<SecretStore> m_secrets;
    NoticeHandler m_notices;
    SerialExecutor m_executor{QStringLiteral("preferences")};
    KeyState m_keyState;
};

}  // namespace sovri
