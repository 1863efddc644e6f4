#include "core/storage/repositories/FilePreferencesRepository.h"

#include <QCoreApplication>

namespace sovri {

namespace {

UserPreferences withoutKey(UserPreferences preferences)
{
    preferences.remoteProvider.apiKey.clear();
    return preferences;
}

}  // namespace

bool FilePreferencesRepository::usesRemoteProvider(const UserPreferences& preferences)
{
    return preferences.intelligenceMode() == IntelligenceMode::remote
        || withoutKey(preferences).remoteProvider != RemoteProviderConfiguration();
}

FilePreferencesRepository::FilePreferencesRepository(QString filePath, std::shared_ptr<SecretStore> secrets,
                                                     NoticeHandler notices)
    : m_store(std::move(filePath), [] { return UserPreferences(); }, 0600),
      m_secrets(std::move(secrets)),
      m_notices(std::move(notices))
{
}

void FilePreferencesRepository::notify(const QString& notice) const
{
    if (m_notices)
        m_notices(notice);
}

QCoro::Task<> FilePreferencesRepository::setKeyState(KeyState state)
{
    co_await m_executor.run([this, &state] { m_keyState = std::move(state); });
}

QCoro::Task<UserPreferences> FilePreferencesRepository::load()
{
    std::optional<DocumentStoreError> failure;
    UserPreferences preferences;
    try {
        preferences = co_await m_store.read();
    } catch (const DocumentStoreError& error) {
        failure = error;
    }
    if (failure) {
        if (failure->isDecodingFailure()) {
            if (const std::optional<QString> movedTo = co_await m_store.moveAsideIfUndecodable())
                failure->setMovedAsidePath(*movedTo);
        }
        throw *failure;
    }

    const QString keyInFile = preferences.remoteProvider.apiKey;
    if (keyInFile.isEmpty()) {
        std::optional<SecretStoreError> secretFailure;
        QString key;
        try {
            key = co_await m_secrets->read();
        } catch (const SecretStoreError& error) {
            secretFailure = error;
        }
        // The settings themselves are fine: keep them, with no key this time. The key stays
        // unknown, so that no save takes the empty one for the user's. Only a user of a remote
        // provider is told: without one there is no key to miss (a desktop without a keyring).
        if (secretFailure && usesRemoteProvider(preferences)) {
            notify(QCoreApplication::translate("Localizable", "无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1")
                       .arg(secretFailure->description()));
        }
        KeyState known{key, false};  // named: see SerialExecutor.h
        co_await setKeyState(std::move(known));
        preferences.remoteProvider.apiKey = key;
        co_return preferences;
    }

    // A document of an earlier version: the key moves into the secret store, and only then
    // leaves the document, so it is never lost.
    std::optional<SecretStoreError> secretFailure;
    try {
        co_await m_secrets->write(keyInFile);
    } catch (const SecretStoreError& error) {
        secretFailure = error;
    }
    KeyState known{keyInFile, secretFailure.has_value()};
    co_await setKeyState(std::move(known));
    if (secretFailure) {
        notify(QCoreApplication::translate("Localizable", "API 密钥未能移入系统密钥环，暂留在原设置文件中：%1")
                   .arg(secretFailure->description()));
        co_return preferences;
    }
    std::optional<DocumentStoreError> rewriteFailure;
    UserPreferences rewritten = withoutKey(preferences);
    try {
        co_await m_store.write(std::move(rewritten));
    } catch (const DocumentStoreError& error) {
        rewriteFailure = error;
    }
    if (rewriteFailure) {
        notify(QCoreApplication::translate("Localizable", "API 密钥已移入系统密钥环，但设置文件未能改写：%1")
                   .arg(rewriteFailure->description()));
    }
    co_return preferences;
}

QCoro::Task<bool> FilePreferencesRepository::save(UserPreferences preferences)
{
    const QString key = preferences.remoteProvider.apiKey;
    const KeyState known = co_await m_executor.run([this] { return m_keyState; });
    const bool keyChanged = key != known.handedOut;

    // An older document's key that the secret store would not take stays in the document until it
    // does: it must not be lost with the next unrelated change.
    bool keepKeyInDocument = false;
    if (!keyChanged && known.leftInDocument) {
        try {
            co_await m_secrets->write(key);
        } catch (const SecretStoreError&) {
            keepKeyInDocument = true;
        }
    }

    // A failure here throws before the secret store is touched.
    UserPreferences document = keepKeyInDocument ? preferences : withoutKey(preferences);
    co_await m_store.write(std::move(document));

    std::optional<SecretStoreError> secretFailure;
    if (keyChanged) {
        try {
            co_await m_secrets->write(key);
        } catch (const SecretStoreError& error) {
            secretFailure = error;
        }
    }
    // A key the store refused is not taken as handed out, so that the next save carrying it
    // tries the store again.
    KeyState now = secretFailure ? known : KeyState{key, keepKeyInDocument};
    co_await setKeyState(std::move(now));
    if (!secretFailure)
        co_return true;
    if (key.isEmpty()) {
        notify(QCoreApplication::translate("Localizable", "其他设置已保存，但未能从系统密钥环中删除 API 密钥：%1")
                   .arg(secretFailure->description()));
    } else {
        notify(QCoreApplication::translate("Localizable", "其他设置已保存，但 API 密钥无法存入系统密钥环，未被保留：%1")
                   .arg(secretFailure->description()));
    }
    co_return false;
}

}  // namespace sovri
