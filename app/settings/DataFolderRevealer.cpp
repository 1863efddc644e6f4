/*
 * Shows the session's data folder on the desktop and reports the outcome by signal. reveal() reads
 * the path on the calling thread, tests it on a pool thread and comes back to the application's
 * thread, where show() asks the file manager over D-Bus and falls back to opening the URL. An
 * empty path ends the reveal at once, without a signal.
 */
#include "app/settings/DataFolderRevealer.h"

#include "app/session/AppSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QThreadPool>
#include <QUrl>
#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

namespace sovri {

DataFolderRevealer::DataFolderRevealer(QObject* parent) : QObject(parent) {}

void DataFolderRevealer::setSession(AppSession* session)
{
    if (m_session == session)
        return;
    m_session = session;
    emit availableChanged();
}

QString DataFolderRevealer::folder() const
{
    // An empty result here also makes `available` false and reveal() do nothing.
    if (!m_session || m_session->environment().value(QStringLiteral("SOVRI_FIXTURE_MODE")) == QLatin1String("1"))
        return {};
    const auto& paths = m_session->dependencies().applicationPaths;
    return paths ? paths->rootDirectory() : QString();
}

void DataFolderRevealer::reveal()
{
    const QString path = folder();
    if (path.isEmpty())
        return;
    // The revealer may be destroyed while the job runs, so the job carries a guarded pointer and
    // its own copy of the path, and does not touch the session.
    QPointer<DataFolderRevealer> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        struct stat status {};
        // lstat does not follow a final symbolic link, so a dangling link counts as present. Any
        // failure, such as a parent folder that may not be searched, counts as absent.
        const bool exists = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        // qApp is the context, so the worker need not dereference `self`; the pointer is tested
        // only on the application's thread.
        QMetaObject::invokeMethod(
            qApp,
            [self, path, exists] {
                if (!self)
                    return;
                if (exists)
                    self->show(path);
                else
                    emit self->revealFinished(false, false);
            },
            Qt::QueuedConnection);
    });
}

void DataFolderRevealer::show(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowFolders"));
    call << QStringList{url.toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    // Any D-Bus error, a missing file manager service included, leads to the fallback, whose own
    // result becomes `shown`. The watcher is a child of this object, so it does not outlive it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, url](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (!finished->isError()) {
            emit revealFinished(true, true);
            return;
        }
        emit revealFinished(QDesktopServices::openUrl(url), false);
    });
}

}  // namespace sovri
