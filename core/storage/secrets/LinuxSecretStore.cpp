/*
 * Reads, writes and deletes one secret, named by service and key, through QtKeychain, and turns
 * the library's finished signal into an awaitable result. Each operation starts a promise, has a
 * job created on the thread of m_context and awaits the future; the job's handler fills the
 * promise and disposes of the job. A missing entry reads as an empty secret and counts as a
 * successful removal. Other errors reach the awaiting caller as a SecretStoreError.
 */
#include "core/storage/secrets/LinuxSecretStore.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QCoreApplication>

#include <qt6keychain/keychain.h>

#include <memory>

namespace sovri {

namespace {

SecretStoreError errorOf(const QKeychain::Job& job)
{
    using Kind = SecretStoreError::Kind;
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStoreError(Kind::unavailable, job.errorString());
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return SecretStoreError(Kind::accessDenied, job.errorString());
    // EntryNotFound would land here too, so read and remove handle it before they call fulfil.
    default:
        return SecretStoreError(Kind::failed, job.errorString());
    }
}

template<typename Result> using SharedPromise = std::shared_ptr<QPromise<Result>>;

template<typename Result> void fulfil(const SharedPromise<Result>& promise, const QKeychain::Job& job)
{
    if (job.error() != QKeychain::NoError) {
        promise->setException(std::make_exception_ptr(errorOf(job)));
    } else if constexpr (std::is_same_v<Result, QString>) {
        // The cast holds because only read() uses a QString promise, and its job is a
        // ReadPasswordJob.
        promise->addResult(static_cast<const QKeychain::ReadPasswordJob&>(job).textData());
    }
    // Needed after an error as well as a result: the awaiting coroutine resumes only once the
    // future is finished.
    promise->finish();
}

void configure(QKeychain::Job& job, const QString& key)
{
    job.setAutoDelete(false);  // deleted by our handler once it has taken the result
    // Without a usable keyring the job must fail; the fallback would have QtKeychain keep the
    // secret in plain settings.
    job.setInsecureFallback(false);
    job.setKey(key);
}

}  // namespace

LinuxSecretStore::LinuxSecretStore(QString service, QString key)
    : m_service(std::move(service)), m_key(std::move(key)), m_context(new QObject)
{
    // QtKeychain's Secret Service backend works only on the application's main thread (on any
    // other it crashes inside the library), so the jobs are started and finished there.
    if (QCoreApplication* application = QCoreApplication::instance())
        m_context->moveToThread(application->thread());
}

LinuxSecretStore::~LinuxSecretStore()
{
    // The object may live on another thread, so its deletion is left to that thread's event loop.
    m_context->deleteLater();
}

QCoro::Task<QString> LinuxSecretStore::read()
{
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    promise->start();
    // The callable copies what it needs and does not capture `this`, so it does not depend on the
    // store when it runs on the other thread.
    QMetaObject::invokeMethod(m_context, [promise, service = m_service, key = m_key] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        configure(*job, key);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* finished) {
            // The job is still emitting its signal here, so it can only be deleted later.
            finished->deleteLater();
            if (finished->error() == QKeychain::EntryNotFound) {
                promise->addResult(QString());
                promise->finish();
                return;
            }
            fulfil(promise, *finished);
        });
        job->start();
    });
    co_return co_await future;
}

QCoro::Task<void> LinuxSecretStore::write(QString secret)
{
    // An empty secret is stored as no entry at all, and read() returns an empty string for that.
    if (secret.isEmpty()) {
        co_await remove();
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_context, [promise, service = m_service, key = m_key, secret] {
        auto* job = new QKeychain::WritePasswordJob(service);
        configure(*job, key);
        job->setTextData(secret);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* finished) {
            finished->deleteLater();
            fulfil(promise, *finished);
        });
        job->start();
    });
    co_await future;
}

QCoro::Task<void> LinuxSecretStore::remove()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(m_context, [promise, service = m_service, key = m_key] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        configure(*job, key);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* finished) {
            finished->deleteLater();
            // The secret is already absent, which is the state the caller asked for, so removing
            // twice succeeds.
            if (finished->error() == QKeychain::EntryNotFound) {
                promise->finish();
                return;
            }
            fulfil(promise, *finished);
        });
        job->start();
    });
    co_await future;
}

}  // namespace sovri
