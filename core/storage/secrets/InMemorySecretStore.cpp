/*
 * Holds one secret behind a mutex, with one switch that makes reads throw a scripted error and
 * another that does so for writes and removals.
 */
#include "core/storage/secrets/InMemorySecretStore.h"

#include <QMutexLocker>

namespace sovri {

namespace {

SecretStoreError scriptedFailure() { return SecretStoreError(SecretStoreError::Kind::unavailable, QStringLiteral("scripted failure")); }

}  // namespace

InMemorySecretStore::InMemorySecretStore(QString secret) : m_secret(std::move(secret)) {}

QCoro::Task<QString> InMemorySecretStore::read()
{
    // Nothing is awaited while the lock is held, so it is released on the thread that took it.
    const QMutexLocker locker(&m_mutex);
    if (m_failsReading)
        throw scriptedFailure();
    QString secret = m_secret;  // see SerialExecutor.h: `co_return m_secret;` would move it out
    co_return secret;
}

QCoro::Task<void> InMemorySecretStore::write(QString secret)
{
    const QMutexLocker locker(&m_mutex);
    // Counted ahead of the failure check, so that a refused attempt shows too.
    ++m_changeCount;
    if (m_failsWriting)
        throw scriptedFailure();
    m_secret = std::move(secret);
    co_return;
}

QCoro::Task<void> InMemorySecretStore::remove()
{
    const QMutexLocker locker(&m_mutex);
    ++m_changeCount;
    // Removal obeys the writing switch, and a refused one keeps the secret.
    if (m_failsWriting)
        throw scriptedFailure();
    m_secret.clear();
    co_return;
}

QString InMemorySecretStore::secret() const
{
    // Ignores the reading switch, so the secret can be inspected even while read() is set to fail.
    const QMutexLocker locker(&m_mutex);
    return m_secret;
}

void InMemorySecretStore::setFailsReading(bool fails)
{
    const QMutexLocker locker(&m_mutex);
    m_failsReading = fails;
}

void InMemorySecretStore::setFailsWriting(bool fails)
{
    const QMutexLocker locker(&m_mutex);
    m_failsWriting = fails;
}

int InMemorySecretStore::changeCount() const
{
    const QMutexLocker locker(&m_mutex);
    return m_changeCount;
}

}  // namespace sovri
