#pragma once

#include "core/model/history/HistoryEntry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QUuid>

namespace sovri {

// Writes the history document with each entry's encoded form kept from the previous write, so that
// a save re-encodes only the entries that changed. A compact JSON array is its elements' compact
// forms joined by commas inside brackets, so the bytes equal json::encodeDocument of the list.
// Not thread-safe: the document store calls it from its own executor only.
class HistoryDocumentEncoder {
public:
    // Throws json::EncodingError like json::encode; the kept forms are then those of the last
    // successful call.
    QByteArray encode(const QList<HistoryEntry>& entries);

private:
    struct Encoded {
        HistoryEntry entry;
        QByteArray bytes;
    };
    QHash<QUuid, Encoded> m_encoded;  // the entries of the last document written
};

}  // namespace sovri
