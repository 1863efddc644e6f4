#include "core/storage/repositories/FilePreferencesRepository.h"

#include <QCoreApplication>

#include <exception>

namespace sovri {

namespace {

UserPreferences withoutKey(UserPreferences preferences)
{
    preferences.remoteProvider.apiKey.clear();
    return preferences;
}

}  // namespace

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
        if (secretFailure) {
            // The settings themselves are fine: keep them, with no key this time.
            notify(QCoreApplication::translate("Localizable", "无法读取系统密钥环中的 API 密钥，本次以空密钥继续：%1")
                       .arg(secretFailure->description()));
            co_await m_executor.run([this] { m_storedKey.reset(); });
            co_return preferences;
        }
        co_await m_executor.run([this, &key] { m_storedKey = key; });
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
    if (secretFailure) {
        notify(QCoreApplication::translate("Localizable", "API 密钥未能移入系统密钥环，暂留在原设置文件中：%1")
                   .arg(secretFailure->description()));
        co_await m_executor.run([this] { m_storedKey.reset(); });
        co_return preferences;
    }
    co_await m_executor.run([this, &keyInFile] { m_storedKey = keyInFile; });
    std::optional<DocumentStoreError> rewriteFailure;
    try {
        co_await m_store.write(withoutKey(preferences));
    } catch (const DocumentStoreError& error) {
        rewriteFailure = error;
    }
    if (rewriteFailure) {
        notify(QCoreApplication::translate("Localizable", "API 密钥已移入系统密钥环，但设置文件未能改写：%1")
                   .arg(rewriteFailure->description()));
    }
    co_return preferences;
}

QCoro::Task<> FilePreferencesRepository::save(UserPreferences preferences)
{
    const QString key = preferences.remoteProvider.apiKey;
    std::optional<QString> previous = co_await m_executor.run([this] { return m_storedKey; });
    if (!previous) {
        try {
            previous = co_await m_secrets->read();
        } catch (const SecretStoreError&) {
            // Unknown: the write below decides.
        }
    }
    const bool touchesSecret = !previous || *previous != key;
    if (touchesSecret) {
        // A failure here stops the save before the document is touched.
        co_await m_secrets->write(key);
        co_await m_executor.run([this, &key] { m_storedKey = key; });
    }

    std::exception_ptr writeFailure;
    try {
        co_await m_store.write(withoutKey(std::move(preferences)));
    } catch (...) {
        writeFailure = std::current_exception();
    }
    if (!writeFailure)
        co_return;
    if (touchesSecret) {
        // The document keeps the old settings, so the secret store goes back to the old key.
        std::optional<QString> restored;
        if (previous) {
            try {
                co_await m_secrets->write(*previous);
                restored = previous;
            } catch (const SecretStoreError&) {
            }
        }
        co_await m_executor.run([this, &restored] { m_storedKey = restored; });
    }
    std::rethrow_exception(writeFailure);
}

}  // namespace sovri
