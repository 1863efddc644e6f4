#pragma once

#include "core/async/SerialExecutor.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace sovri {

// The recordings folder of the session, one call at a time on its own executor.
class AppSessionAudioFileStore {
public:
    explicit AppSessionAudioFileStore(QString audioDirectory);

    const QString& audioDirectory() const { return m_audioDirectory; }

    // Removes the recording of that bare file name when it exists; anything else is ignored. A
    // failed removal throws SovriError localData "无法删除录音 <name>：<reason>".
    QCoro::Task<> deleteRecording(std::optional<QString> relativePath);
    // Removes every regular file named as a recording (`<lower-case uuid>.caf`) not named in
    // `keeping` and last modified before `modifiedBefore`, so that a recording being written now
    // stays. Throws SovriError localData "无法完成录音目录清理：<reason>".
    QCoro::Task<> removeOrphanedRecordings(QSet<QString> keeping, QDateTime modifiedBefore);

    // Now, on the clock the kernel stamps files with: a file written after it never carries an
    // earlier modification time. The cut-off to hand to removeOrphanedRecordings.
    static QDateTime fileClockNow();

private:
    QString m_audioDirectory;
    SerialExecutor m_executor{QStringLiteral("audio-file-store")};
};

}  // namespace sovri
