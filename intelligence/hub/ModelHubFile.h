#pragma once

#include <QString>

namespace sovri {

// One file of a hub repository as its tree listing gives it.
struct ModelHubFile {
    QString path;
    qint64 size = 0;
    QString sha256;  // lower-case hex, for files kept in large-file storage
    QString gitBlob; // the git object id, checked where no SHA-256 is given

    bool operator==(const ModelHubFile &) const = default;
};

} // namespace sovri
