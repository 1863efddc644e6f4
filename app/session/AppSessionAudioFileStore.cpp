#include "app/session/AppSessionAudioFileStore.h"

namespace sovri {

AppSessionAudioFileStore::AppSessionAudioFileStore(QString audioDirectory) : m_audioDirectory(std::move(audioDirectory))
{
}

QCoro::Task<> AppSessionAudioFileStore::deleteRecording(std::optional<QString> relativePath)
{
    Q_UNUSED(relativePath);
    co_return;
}

QCoro::Task<> AppSessionAudioFileStore::removeOrphanedRecordings(QSet<QString> keeping, QDateTime modifiedBefore)
{
    Q_UNUSED(keeping);
    Q_UNUSED(modifiedBefore);
    co_return;
}

}  // namespace sovri
